@ECHO OFF
REM Installs the Korvan page players: copies the release's programs,
REM driver and page sounds into the folder given, then shows the lines to
REM add to AUTOEXEC.BAT. It changes nothing else: no AUTOEXEC.BAT or
REM CONFIG.SYS edit, no BBS file. Run it from the folder the archive was
REM unpacked into.
IF "%1"=="" GOTO USAGE
IF NOT EXIST KORVPLAY.EXE GOTO NOTHERE
IF NOT EXIST KORVAN.DOC GOTO NOTHERE
IF NOT EXIST %1\NUL MD %1
IF NOT EXIST %1\NUL GOTO NOFOLDER
FOR %%F IN (KORVPLAY.EXE KORCPLAY.EXE CT-VOICE.DRV KORFMDRV.COM) DO COPY %%F %1 >NUL
FOR %%F IN (KORVCONV.EXE KORVCFG.EXE PAGE.VOC PAGE.CMF) DO IF EXIST %%F COPY %%F %1 >NUL
FOR %%F IN (PAGE.BAT KORVAN.DOC FILE_ID.DIZ) DO COPY %%F %1 >NUL
FOR %%F IN (KORVPLAY.EXE KORCPLAY.EXE CT-VOICE.DRV KORFMDRV.COM PAGE.BAT) DO IF NOT EXIST %1\%%F GOTO NOCOPY
ECHO The Korvan page players are in %1.
ECHO.
ECHO Add these lines to C:\AUTOEXEC.BAT, before the line that starts the BBS:
ECHO.
ECHO     %1\KORFMDRV
ECHO     SET PATH=%%PATH%%;%1
ECHO.
ECHO KORFMDRV stays resident for KORCPLAY (FM music); the PATH lets KORVPLAY
ECHO find CT-VOICE.DRV. Your BBS sets KOR and TASK (see KORVAN.DOC); a card
ECHO that is not at A220 I7 D1 needs its BLASTER line too.
GOTO END
:USAGE
ECHO Usage: INSTALL folder      for example: INSTALL C:\KORVAN
ECHO Copies the page players into the folder (made if it is not there).
GOTO END
:NOTHERE
ECHO INSTALL: run it in the folder the archive was unpacked into.
GOTO END
:NOFOLDER
ECHO INSTALL: cannot make the folder %1.
GOTO END
:NOCOPY
ECHO INSTALL: copying into %1 failed (a full disk, or a read-only file?).
:END
