// The order of one page: banner, argument, driver, status byte, load, play,
// deadline, polling loop, closing line, driver reset, errorlevel. Once the
// driver is bound a break also resets it, so no music outlives the program;
// the break check itself stays on from start-up to the end.
#include "cmfplay/cmf_player.h"

#include "cmfplay/cmf_loader.h"
#include "cmfplay/fm_driver_binding.h"
#include "core/outcome.h"
#include "core/page_clock.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/driver_call.h"

uint8_t PageOutcome = kPageRunning;
uint8_t FmStatus = 0;
ShortText CmfFileName = {0, {0}};

namespace {

void SilenceDriverOnBreak() {
  FmReset();
}

bool TuneOrTimeOver() {
  if (ReadDriverStatusByte(&FmStatus) == 0) return true;
  return PageTimeOver();
}

}  // namespace

void PrintBanner() {
  PrintLine("");
  PrintMarkedLine("Korvan Sound Blaster CMF Player V1.02");
  PrintMarkedLine("Copyright (c) 2026 The Korvan BBS page player developers");
  PrintMarkedLine(kSysopKeysPrompt);
}

void DecidePage(uint8_t errorlevel, const char* closing_line) {
  PageOutcome = errorlevel;
  PrintMarkedLine(closing_line);
}

void PollPageOnce() {
  if (TuneOrTimeOver()) {
    DecidePage(kErrorlevelNoAnswer, "Tune/Timer Expired : Exiting at Errorlevel 0");
    return;
  }
  const SysopKey* answer = TakeSysopKey();
  if (answer != nullptr) DecidePage(answer->errorlevel, answer->korcplay_line);
}

void PlayCmfPage() {
  PrintBanner();

  if (DosArgumentCount() < 1) {
    PrintMarkedLine("Command Line Syntax Error");
    PrintMarkedLine("Format : KORCPLAY <filename.CMF>");
    EndProgram(kErrorlevelNoAnswer);
  }
  DosArgument(1, &CmfFileName);

  if (!FindFmDriver()) {
    PrintMarkedLine("SBFMDRV not loaded");
    EndProgram(kErrorlevelNoAnswer);
  }
  ConsoleSetBreakAction(SilenceDriverOnBreak);

  FmSetStatusByte(&FmStatus);
  FarAddress music = LoadCmfFile(CmfFileName.bytes);
  if (!FmPlayMusic(music)) {
    PrintMarkedLine("Error playing ", CmfFileName.bytes);
    EndProgram(kErrorlevelNoAnswer);
  }
  StartPageClock();

  PageOutcome = kPageRunning;
  while (PageOutcome == kPageRunning) PollPageOnce();

  FmReset();
  EndProgram(PageOutcome);
}

void ResetCmfPlayer() {
  PageOutcome = kPageRunning;
  FmStatus = 0;
  ResetPageClock();
  TextClear(&CmfFileName);
}
