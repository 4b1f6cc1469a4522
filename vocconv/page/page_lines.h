// The converter's lines: the summary of what was made, the same from both
// converters, and the lines on a DOS screen of 80 columns: each message is
// printed after the program's name and a colon, and a message too long
// for one line goes on in lines indented as far, broken between words, so
// no line passes column 79 and DOS never wraps one in mid-word.
// Portable: pure functions.
#pragma once

#include <stdint.h>

#include "platform/short_text.h"
#include "vocconv/page/page_conversion.h"

enum : uint16_t { kPageLineColumns = 79 };

// How many characters of text go on a line with room for room of them:
// all of it when it fits, else up to its last space within room (the
// space not counted), else room when no space lies within it (a word
// longer than a line is cut).
uint16_t PageLineBreak(const char* text, uint16_t room);

// Writes "<program>: " and message in such lines, each ended by
// end_of_line ("\r\n" on DOS, "\n" on Linux), through write: the one way
// both converters print a message, so neither passes column 79.
void PageWriteMessage(const char* program, const char* message, const char* end_of_line,
                      void (*write)(const char* text, uint16_t count));

// The line saying what was made, after the program's name:
// "PAGE.VOC: 2.50 s, 8-bit mono at 21739 Hz, 2 blocks" (the length
// rounded to hundredths of a second).
void PageSummary(const char* output_name, const PageReport& report, ShortText* line);
