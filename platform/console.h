// The console layer: line output, the text-mode state, the keyboard and the
// break check.
//
// Output is a stream of DOS bytes; the Linux stand-in writes it to standard
// output and shows the marker byte 0xFE as U+25A0 on a UTF-8 terminal. The
// keyboard answers in the DOS way: one character per read, an extended key
// as the character 0 followed by its PC scan code.
#pragma once

#include <stdint.h>

// Starts the console: output to the screen, input from the keyboard, the
// break check on. Records the text mode found.
void ConsoleStart();

// Writes count bytes; false when the write failed (a closed or broken
// output). The caller turns a failure into the run-time error stop.
bool ConsoleWrite(const char* bytes, uint16_t count);

// Text mode state. On a terminal these are kept without visible effect.
uint8_t ConsoleRecordedVideoMode();  // BIOS mode found at start (2, 3, 7, ...)
void ConsoleSetVideoMode(uint8_t bios_mode);
void ConsoleUseBiosOutput(bool on);
void ConsoleSetTextAttribute(uint8_t attribute);
void ConsoleSetSnowCheck(bool on);

// True when a key is waiting. When none is, it idles the caller (so a
// polling loop costs no core) and answers false: until a key comes, a
// hosted driver changes its status (SignalDriverStatusChange), a signal
// arrives, or the day tick counter moves on, whichever comes first. A loop
// that tests keys, driver status and tick deadlines thus sees each change
// as soon as it happens.
bool ConsoleKeyWaiting();
// Reads one key without echo; waits for one. Extended keys arrive as two
// reads: 0, then the scan code. At the end of piped input, where no key can
// come any more, it answers Ctrl-Z (1Ah) at once instead of waiting for ever.
uint8_t ConsoleReadKey();

// The break check. While on, Ctrl-C (the byte 3 from the keyboard, or the
// interrupt signal) shows "^C", ends the line and ends the process with
// errorlevel 255. While off, the byte 3 is an ordinary key.
void ConsoleSetBreakCheck(bool on);

// What runs when the break ends the process, before it ends (the player
// that plays in the background silences its driver here). nullptr: nothing.
void ConsoleSetBreakAction(void (*action)());
