// KORVCONV under DOS: the command line, the conversion, and its lines on
// standard output (redirectable). Errorlevel 0 converted, 1 the conversion
// failed, 2 a wrong command line; a break deletes the partial page first.
#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/startup.h"
#include "vocconv/page/page_command_line.h"
#include "vocconv/page/page_conversion.h"

namespace {

enum : int { kMaxWords = 16 };

ShortText Words[kMaxWords];

void Print(const char* text) {
  uint16_t length = 0;
  while (text[length] != '\0') ++length;
  ConsoleWrite(text, length);
}

void PrintLine(const char* first, const char* second) {
  Print("KORVCONV: ");
  Print(first);
  Print(second);
  Print("\r\n");
}

void Note(const char* line) {
  PrintLine("note: ", line);
}

// A write of nothing: where the console acts on a Ctrl-Break noted while
// the conversion ran (the break action deletes the partial page).
void CheckBreak() {
  ConsoleWrite("", 0);
}

// "2.35 s, 8-bit mono at 21739 Hz, 3 blocks of at most 32768 bytes"
void PrintSummary(const char* output, const PageReport& report) {
  ShortText line;
  TextAssign(&line, output);
  TextAppend(&line, ": ");
  const uint32_t rate_hz = report.plan.rate_hz;
  TextAppendNumber(&line, static_cast<int32_t>(report.frames / rate_hz));
  TextAppendChar(&line, '.');
  const uint32_t hundredths = (report.frames % rate_hz) * 100 / rate_hz;
  TextAppendChar(&line, static_cast<char>('0' + hundredths / 10));
  TextAppendChar(&line, static_cast<char>('0' + hundredths % 10));
  TextAppend(&line, " s, ");
  TextAppendNumber(&line, static_cast<int32_t>(report.plan.bits));
  TextAppend(&line, report.plan.channels == 1 ? "-bit mono at " : "-bit stereo at ");
  TextAppendNumber(&line, static_cast<int32_t>(rate_hz));
  TextAppend(&line, " Hz, ");
  TextAppendNumber(&line, static_cast<int32_t>(report.blocks));
  TextAppend(&line, report.blocks == 1 ? " block" : " blocks");
  TextAppend(&line, " of at most 32768 bytes");
  PrintLine(line.bytes, "");
}

}  // namespace

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  ConsoleSetBreakAction(DiscardPartialPage);
  const int count = DosArgumentCount();
  if (count > kMaxWords) {
    PrintLine("too many words on the command line", "");
    DosExit(2);
  }
  const char* words[kMaxWords];
  for (int n = 0; n < count; ++n) {
    DosArgument(n + 1, &Words[n]);
    words[n] = Words[n].bytes;
  }
  PageRequest request;
  ShortText message;
  const PageCommand command = ParsePageCommandLine(count, words, &request, &message);
  if (command == kPageCommandHelp) {
    Print(kPageUsageText);
    DosExit(0);
  }
  if (command == kPageCommandUsageError) {
    PrintLine(message.bytes, "");
    Print("Try 'KORVCONV -h'.\r\n");
    DosExit(2);
  }
  PageReport report;
  const PageHooks hooks = {Note, CheckBreak};
  if (!ConvertPage(request, hooks, &report, &message)) {
    PrintLine(message.bytes, "");
    DosExit(1);
  }
  if (!request.quiet) PrintSummary(request.output_name, report);
  DosExit(0);
}
