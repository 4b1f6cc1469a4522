// The converter's lines on a DOS screen of 80 columns: each message is
// printed after the program's name and a colon, and a message too long
// for one line goes on in lines indented as far, broken between words, so
// no line passes column 79 and DOS never wraps one in mid-word.
// Portable: a pure function.
#pragma once

#include <stdint.h>

enum : uint16_t { kPageLineColumns = 79 };

// How many characters of text go on a line with room for room of them:
// all of it when it fits, else up to its last space within room (the
// space not counted), else room when no space lies within it (a word
// longer than a line is cut).
uint16_t PageLineBreak(const char* text, uint16_t room);
