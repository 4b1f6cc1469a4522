// KORVCONV under DOS: the command line, the conversion, and its lines on
// standard output (redirectable). Errorlevel 0 converted, 1 the conversion
// failed, 2 a wrong command line; a break deletes the partial page first.
#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/startup.h"
#include "vocconv/page/page_command_line.h"
#include "vocconv/page/page_conversion.h"
#include "vocconv/page/page_lines.h"

namespace {

enum : int { kMaxWords = 16 };

ShortText Words[kMaxWords];

void Print(const char* text) {
  uint16_t length = 0;
  while (text[length] != '\0') ++length;
  ConsoleWrite(text, length);
}

void WriteText(const char* text, uint16_t count) {
  ConsoleWrite(text, count);
}

// The program's name, then the message in lines that fit the screen.
void PrintLine(const char* first, const char* second) {
  ShortText message;
  TextAssign(&message, first);
  TextAppend(&message, second);
  PageWriteMessage("KORVCONV", message.bytes, "\r\n", WriteText);
}

void Note(const char* line) {
  PrintLine("note: ", line);
}

// A write of nothing: where the console acts on a Ctrl-Break noted while
// the conversion ran (the break action deletes the partial page).
void CheckBreak() {
  ConsoleWrite("", 0);
}

void PrintSummary(const char* output, const PageReport& report) {
  ShortText line;
  PageSummary(output, report, &line);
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
    Print("Usage: KORVCONV");
    for (int n = 0; kPageUsageLines[n] != nullptr; ++n) {
      Print(kPageUsageLines[n]);
      Print("\r\n");
    }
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
