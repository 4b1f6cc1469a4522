// TextToNumber: the text-to-number rule shared by the node number and the
// card options: leading spaces, one optional sign, then decimal digits or "$"
// and hexadecimal digits, nothing after them.
#pragma once

#include <stdint.h>

// True and *value on success; false for anything that is not such a number.
bool TextToNumber(const char* text, int32_t* value);
