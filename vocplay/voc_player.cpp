// The voice player's spine.
//
// Start-up: the console, the BBS configuration, then the voice driver (banner,
// driver block, loading, card options, VoiceInit). The main body turns the
// break check off (Ctrl-Break becomes an ordinary, ignored key), takes the two
// StreamBuffers, checks the driver, the command line and the VOC file, and
// plays: the driver plays one buffer in the background while the other is
// filled, then the player waits, watching the keyboard and the page time,
// until the driver reports the buffer finished, and the buffers swap. A fill
// that reads nothing ends the page once the buffer in play has finished.
//
// The wait polls without a pause of its own: the console's key-waiting test
// idles until a key, a signal, a change of the driver's status or the next
// day tick, so a waiting page costs no core yet sees a key or the end of a
// buffer at once.
#include "vocplay/voc_player.h"

#include "core/bbs_config.h"
#include "core/checked_file.h"
#include "core/outcome.h"
#include "core/short_text.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/driver_call.h"
#include "vocplay/korvplay.h"
#include "vocplay/voc_stream.h"
#include "vocplay/voice_driver_calls.h"

namespace {

enum : RuntimeSite {
  kSiteVocLength = 0x21000010,
  kSiteVocHeaderRead = 0x21000020,
  kSiteVocSeekData = 0x21000030,
  kSiteVocClose = 0x21000040,
};

enum : uint32_t { kShortestVocFileBytes = kVocHeaderReadBytes + 1 };

const SysopKeyOutcome kSysopKeyOutcomes[] = {
    {'S', "Stop No More Pages : Exiting at Errorlevel 2", kErrorlevelStopPages},
    {'C', "Chat Request : Exiting at Errorlevel 3", kErrorlevelChat},
    {'A', "Abort Page : Exiting at Errorlevel 1", kErrorlevelAbort},
};

void ReleaseStreamBuffers() {
  ReleaseStreamBuffer(&SecondStreamBuffer);
  ReleaseStreamBuffer(&FirstStreamBuffer);
}

// What runs when the platform ends the program from outside while the page
// plays (a hang-up, a request to terminate): no sound may outlive it.
void SilenceVoiceOnBreak() {
  if (VoiceOutputStarted) StopVoiceDriver();
}

[[noreturn]] void FatalErrorWith(const char* text, const char* tail) {
  ShortText message;
  TextAssign(&message, text);
  TextAppend(&message, tail);
  FatalError(message.bytes);
}

// Opens and checks the VOC file and leaves its position at the first block.
void OpenVocFile(const ShortText* name) {
  if (DosOpenFile(name->bytes, FileOpenMode, &VocFile) != kDosOk) {
    FatalErrorWith("Cannot Find ", name->bytes);
  }
  if (FileLengthOrStop(VocFile, kSiteVocLength) < kShortestVocFileBytes) {
    FatalError("Invalid VOC File");
  }
  PrintMarkedLine("Playing ", name->bytes);
  uint8_t header[kVocHeaderReadBytes];
  ReadExactOrStop(VocFile, header, kVocHeaderReadBytes, kSiteVocHeaderRead);
  if (!VocSignatureMatches(header)) FatalError("Invalid VOC File");
  SeekOrStop(VocFile, VocDataOffset(header), kSiteVocSeekData);
}

// The buffers take turns until a fill reads nothing.
void PlayStreamBuffers() {
  while (ReadCount != 0) {
    VoiceOutput(FirstStreamBuffer);
    FillStreamBuffer(SecondStreamBuffer);
    WaitForVoiceOutput();
    if (ReadCount != 0) {
      VoiceOutput(SecondStreamBuffer);
      FillStreamBuffer(FirstStreamBuffer);
      WaitForVoiceOutput();
    }
  }
}

}  // namespace

TickDeadline PageDeadline = {0, 0};

const SysopKeyOutcome* FindSysopKeyOutcome(uint8_t key) {
  for (const SysopKeyOutcome& outcome : kSysopKeyOutcomes) {
    if (static_cast<uint8_t>(outcome.key) == key) return &outcome;
  }
  return nullptr;
}

void CheckSysopKey() {
  if (!ConsoleKeyWaiting()) return;
  uint8_t key = static_cast<uint8_t>(UpcaseChar(static_cast<char>(ConsoleReadKey())));
  if (key == 0) {
    ConsoleReadKey();  // the scan code of an extended key, dropped whatever it is
    return;
  }
  const SysopKeyOutcome* outcome = FindSysopKeyOutcome(key);
  if (outcome == nullptr) return;
  StopVoiceDriver();
  ReleaseStreamBuffers();
  PrintMarkedLine(outcome->line);
  EndProgram(outcome->errorlevel);
}

void CheckPageTimeout() {
  if (!DeadlinePassed(PageDeadline) || PageLength() == 0) return;
  StopVoiceDriver();
  PrintMarkedLine("Page Timed Out : Exiting at Errorlevel 0");
  EndProgram(kErrorlevelNoAnswer);
}

void WaitForVoiceOutput() {
  do {
    CheckSysopKey();
    CheckPageTimeout();
  } while (ReadDriverStatusWord(&VoiceStatus) != 0);
}

void PlayVocPage() {
  ConsoleSetBreakCheck(false);
  ConsoleSetBreakAction(SilenceVoiceOnBreak);
  AllocateStreamBuffer(&FirstStreamBuffer);
  AllocateStreamBuffer(&SecondStreamBuffer);
  if (!VoiceDriverReady) FatalError("Init Error.");
  if (DosArgumentCount() == 0) {
    PrintMarkedLine("Command Line Syntax Error");
    PrintMarkedLine("Format : KORVPLAY <filename.VOC> [irq] [hex address]");
  } else {
    ShortText name;
    DosArgument(1, &name);
    OpenVocFile(&name);
    FillStreamBuffer(FirstStreamBuffer);
    StartDeadline(&PageDeadline, PageLength());
    PlayStreamBuffers();
    CloseOrStop(VocFile, kSiteVocClose);
  }
  ReleaseStreamBuffers();
  PrintMarkedLine("Page Completed : Exiting at Errorlevel 0");
  EndProgram(kErrorlevelNoAnswer);
}

void KorvplayMain() {
  ConsoleStart();
  BbsConfigStartup();
  StartVoiceDriver();
  PlayVocPage();
}
