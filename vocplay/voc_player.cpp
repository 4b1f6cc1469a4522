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
#include "core/page_clock.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/driver_call.h"
#include "platform/short_text.h"
#include "vocplay/voc_stream.h"
#include "vocplay/voice_driver_calls.h"
#include "vocplay/voice_driver_start.h"

namespace {

enum : uint32_t { kShortestVocFileBytes = kVocHeaderReadBytes + 1 };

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
    FillStreamBufferOrStop(SecondStreamBuffer);
    WaitForVoiceOutput();
    if (ReadCount != 0) {
      VoiceOutput(SecondStreamBuffer);
      FillStreamBufferOrStop(FirstStreamBuffer);
      WaitForVoiceOutput();
    }
  }
}

}  // namespace

void CheckSysopKey() {
  const SysopKey* answer = TakeSysopKey();
  if (answer == nullptr) return;
  StopVoiceDriver();
  ReleaseStreamBuffers();
  PrintMarkedLine(answer->korvplay_line);
  EndProgram(answer->errorlevel);
}

void CheckPageTimeout() {
  if (!PageTimeOver()) return;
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

void FillStreamBufferOrStop(FarAddress buffer) {
  if (FillStreamBuffer(buffer)) return;
  if (VoiceOutputStarted) StopVoiceDriver();
  FatalError("Too Big to Play");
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
    FillStreamBufferOrStop(FirstStreamBuffer);
    StartPageClock();
    PlayStreamBuffers();
    CloseOrStop(VocFile, kSiteVocClose);
  }
  ReleaseStreamBuffers();
  PrintMarkedLine("Page Completed : Exiting at Errorlevel 0");
  EndProgram(kErrorlevelNoAnswer);
}

void ResetVocPlayer() {
  ResetPageClock();
}
