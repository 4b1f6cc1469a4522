@ECHO OFF
REM Pages the sysop and branches on the player's errorlevel, highest
REM first, as IF ERRORLEVEL n means "n or more". In place of the BBS, or
REM as a start for the BBS's own page batch file:
REM   PAGE sound.VOC [irq] [port] [-Nnode]   plays a VOC page with KORVPLAY
REM   PAGE /FM tune.CMF [-Nnode]             plays a CMF tune with KORCPLAY
REM                                          (KORFMDRV loaded)
REM Every word after the sound (up to nine in all) goes to the player as
REM typed. The players come from the PATH; KOR names the BBS's folder.
IF "%1"=="" GOTO USAGE
IF "%1"=="/FM" GOTO FM
IF "%1"=="/fm" GOTO FM
IF "%1"=="/Fm" GOTO FM
IF "%1"=="/fM" GOTO FM
KORVPLAY %1 %2 %3 %4 %5 %6 %7 %8 %9
GOTO ANSWER
:FM
IF "%2"=="" GOTO USAGE
KORCPLAY %2 %3 %4 %5 %6 %7 %8 %9
:ANSWER
IF ERRORLEVEL 255 GOTO BREAK
IF ERRORLEVEL 4 GOTO FAILED
IF ERRORLEVEL 3 GOTO CHAT
IF ERRORLEVEL 2 GOTO NOMORE
IF ERRORLEVEL 1 GOTO ABORTED
ECHO No answer.
GOTO END
:CHAT
ECHO The sysop wants to chat.
GOTO END
:NOMORE
ECHO No more pages today.
GOTO END
:ABORTED
ECHO The sysop aborted the page.
GOTO END
:FAILED
ECHO The page could not be played.
GOTO END
:BREAK
ECHO Break.
GOTO END
:USAGE
ECHO Usage: PAGE sound.VOC [irq] [port] [-Nnode]   or   PAGE /FM tune.CMF [-Nnode]
:END
