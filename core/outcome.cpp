// Console lines and the ends of the program. A line is written with one
// console write (text, tail and CR LF together), so it never arrives in
// pieces; a write the console refuses ends the program through the run-time
// error stop.
#include "core/outcome.h"

#include "core/runtime_error.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/short_text.h"

namespace {

constexpr RuntimeSite kSitePrintLine = 0x1000'0010;
constexpr char kMarker[] = {static_cast<char>(kMarkerByte), ' '};

// Appends up to 255 bytes of text (a longer text is cut, as a DOS string).
uint16_t AppendCut(char* line, uint16_t length, const char* text) {
  for (uint16_t i = 0; text != nullptr && text[i] != '\0' && i < kShortTextCapacity; ++i) {
    line[length++] = text[i];
  }
  return length;
}

void WriteLine(bool marked, const char* text, const char* tail) {
  char line[sizeof(kMarker) + 2 * kShortTextCapacity + 2];
  uint16_t length = 0;
  if (marked) {
    line[length++] = kMarker[0];
    line[length++] = kMarker[1];
  }
  length = AppendCut(line, length, text);
  length = AppendCut(line, length, tail);
  line[length++] = '\r';
  line[length++] = '\n';
  if (!ConsoleWrite(line, length)) RuntimeErrorStop(kRuntimeConsoleWrite, kSitePrintLine);
}

}  // namespace

void PrintLine(const char* text, const char* tail) {
  WriteLine(false, text, tail);
}

void PrintMarkedLine(const char* text, const char* tail) {
  WriteLine(true, text, tail);
}

void EndProgram(uint8_t errorlevel) {
  DosExit(errorlevel);
}

void FatalError(const char* text) {
  PrintMarkedLine("Critical Error : ", text);
  PrintMarkedLine("Exiting at Errorlevel 4");
  EndProgram(kErrorlevelCritical);
}
