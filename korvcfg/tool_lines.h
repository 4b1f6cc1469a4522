// The console lines of the sysop's tools, KORVCFG and INSTALL: a line of
// a few pieces, a number and a DOS error as text for one.
#pragma once

#include <stdint.h>

#include "platform/short_text.h"

// One console line of up to five pieces (cut at 255 characters).
void Line(const char* first, const char* second = nullptr, const char* third = nullptr,
          const char* fourth = nullptr, const char* fifth = nullptr);

// The number as text, in a buffer of the caller's.
const char* Number(uint32_t value, ShortText* text);

// " (DOS error N)", in a buffer of the caller's.
const char* DosErrorText(uint16_t error, ShortText* text);
