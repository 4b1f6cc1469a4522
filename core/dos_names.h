#pragma once
// What DOS keeps for itself among file names: the character devices. A
// name whose stem (the part before any dot, trailing blanks aside) is one
// of them opens the device wherever it stands, in any folder and with any
// extension, so a program that means to write a file refuses it.
#include <stdint.h>

#include "platform/short_text.h"

inline bool DosDeviceName(const char* stem, uint16_t count) {
  static const char* const kDevices[] = {"NUL",  "CON",  "PRN",  "AUX",  "CLOCK$", "COM1", "COM2",
                                         "COM3", "COM4", "LPT1", "LPT2", "LPT3",   "LPT4"};
  while (count > 0 && stem[count - 1] == ' ') --count;
  for (const char* device : kDevices) {
    uint16_t n = 0;
    while (n < count && device[n] != '\0' && UpcaseChar(stem[n]) == device[n]) ++n;
    if (n == count && device[n] == '\0') return true;
  }
  return false;
}
