// TextToNumber: leading spaces, one optional sign, then decimal digits or
// "$" and hexadecimal digits, and nothing after them. Decimal values above
// 2147483647 fail; hexadecimal values may use all 32 bits, and one with the
// top bit set is negative. The sign negates the 32-bit result.
#include "core/text_number.h"

namespace {

constexpr uint32_t kDecimalLimit = 2147483647u;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool TextToNumber(const char* text, int32_t* value) {
  const char* c = text;
  while (*c == ' ') ++c;
  bool negative = false;
  if (*c == '+' || *c == '-') negative = *c++ == '-';
  uint32_t magnitude = 0;
  if (*c == '$') {
    ++c;
    if (*c == '\0') return false;
    for (; *c != '\0'; ++c) {
      int digit = HexDigitValue(*c);
      if (digit < 0 || magnitude > 0x0FFFFFFFu) return false;
      magnitude = (magnitude << 4) | static_cast<uint32_t>(digit);
    }
  } else {
    if (*c == '\0') return false;
    for (; *c != '\0'; ++c) {
      if (*c < '0' || *c > '9') return false;
      uint32_t digit = static_cast<uint32_t>(*c - '0');
      if (magnitude > (kDecimalLimit - digit) / 10) return false;
      magnitude = magnitude * 10 + digit;
    }
  }
  *value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
  return true;
}
