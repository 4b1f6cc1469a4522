// How a page ends: the console line style (marked lines begin with the byte
// 0xFE and a space, every line ends CR LF), the errorlevels the BBS reads,
// the fatal-error routine of the voice player and ending the program.
#pragma once

#include <stdint.h>

// Errorlevels, the one-byte exit code the BBS branches on.
enum : uint8_t {
  kErrorlevelNoAnswer = 0,   // sound ended, page time passed, most error ends
  kErrorlevelAbort = 1,      // key A; configuration failure; CMF block refused
  kErrorlevelStopPages = 2,  // key S
  kErrorlevelChat = 3,       // key C
  kErrorlevelCritical = 4,   // FatalError
  kErrorlevelBreak = 255,    // Ctrl-Break while the break check is on
};

enum : uint8_t { kMarkerByte = 0xFE };

// One console line: text (and tail, when given, right after it) and CR LF.
// A failed console write ends the program through the run-time error stop.
void PrintLine(const char* text, const char* tail = nullptr);
// The same line with the marker in front.
void PrintMarkedLine(const char* text, const char* tail = nullptr);

// Ends the program at once with the errorlevel; nothing of its own runs after.
[[noreturn]] void EndProgram(uint8_t errorlevel);

// The marked lines "Critical Error : " + text and "Exiting at Errorlevel 4",
// then the end with errorlevel 4. Releases and stops nothing.
[[noreturn]] void FatalError(const char* text);
