// The run-time error stop: "Runtime error N at SSSS:OOOO." on one unmarked
// line, then the end with errorlevel N (its low eight bits). SSSS:OOOO is the
// fixed code of the failing call site. The line is written straight to the
// console: if even that write fails, the program still ends with N.
#include "core/runtime_error.h"

#include "platform/console.h"
#include "platform/dos_services.h"

namespace {

void AppendChars(char* line, uint16_t* length, const char* chars) {
  while (*chars != '\0') line[(*length)++] = *chars++;
}

void AppendDecimal(char* line, uint16_t* length, uint16_t value) {
  char digits[5];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
  } while (value != 0);
  while (count > 0) line[(*length)++] = digits[--count];
}

void AppendHex4(char* line, uint16_t* length, uint16_t value) {
  static const char kHexDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4)
    line[(*length)++] = kHexDigits[(value >> shift) & 0xF];
}

}  // namespace

void RuntimeErrorStop(uint16_t error, RuntimeSite site) {
  char line[48];
  uint16_t length = 0;
  AppendChars(line, &length, "Runtime error ");
  AppendDecimal(line, &length, error);
  AppendChars(line, &length, " at ");
  AppendHex4(line, &length, static_cast<uint16_t>(site >> 16));
  AppendChars(line, &length, ":");
  AppendHex4(line, &length, static_cast<uint16_t>(site & 0xFFFF));
  AppendChars(line, &length, ".\r\n");
  ConsoleWrite(line, length);  // a failure here changes nothing: the end follows
  DosExit(static_cast<uint8_t>(error & 0xFF));
}
