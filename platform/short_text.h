// ShortText: the byte string of the page players and of the DOS services
// they call (environment values, the current directory, arguments), at
// most 255 bytes, always followed by a NUL so it can be handed on as a C
// string. Texts longer than 255 bytes are cut, as a DOS string of 255
// characters would be.
#pragma once

#include <stdint.h>

enum : uint16_t { kShortTextCapacity = 255 };

struct ShortText {
  uint8_t length;
  char bytes[kShortTextCapacity + 1];
};

inline void TextClear(ShortText* text) {
  text->length = 0;
  text->bytes[0] = '\0';
}

inline void TextAppendChar(ShortText* text, char c) {
  if (text->length < kShortTextCapacity) {
    text->bytes[text->length++] = c;
    text->bytes[text->length] = '\0';
  }
}

inline void TextAppend(ShortText* text, const char* chars) {
  while (chars != nullptr && *chars != '\0' && text->length < kShortTextCapacity) {
    TextAppendChar(text, *chars++);
  }
}

inline void TextAssign(ShortText* text, const char* chars) {
  TextClear(text);
  TextAppend(text, chars);
}

// Decimal, with '-' in front when negative.
inline void TextAppendNumber(ShortText* text, int32_t value) {
  char digits[12];
  int count = 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) TextAppendChar(text, '-');
  while (count > 0) TextAppendChar(text, digits[--count]);
}

inline bool TextEquals(const ShortText* text, const char* chars) {
  for (uint16_t i = 0; i < text->length; ++i) {
    if (chars[i] != text->bytes[i]) return false;
  }
  return chars[text->length] == '\0';
}

// Upper-cases a to z; nothing else changes.
inline char UpcaseChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

inline void TextUpcase(ShortText* text) {
  for (uint16_t i = 0; i < text->length; ++i) text->bytes[i] = UpcaseChar(text->bytes[i]);
}
