// What the rest of the Linux platform (files, process, signals) needs of
// the console: acting on a noted signal, restoring the terminal, and the
// pure byte rules of output. The console's pieces share console_internal.h
// among themselves.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// The variable that names the sysop's console terminal, and the errorlevel
// of a start where it names none that can be used.
constexpr char kConsoleVariable[] = "KORVAN_CONSOLE";
enum : uint8_t { kConsoleDeviceErrorlevel = 1 };

// Whether a terminal opened for the console can be it: not when the open
// failed (open_error, an errno) or it is no terminal; *reason then says why.
bool ConsoleDeviceUsable(int open_error, bool is_terminal, std::string* reason);

// The console's descriptors: keys are read from the first, lines written
// to the second (standard input and output, or both the KORVAN_CONSOLE
// terminal). Safe in a signal handler.
int TerminalKeyFd();
int TerminalLineFd();

// Acts on a signal the handlers noted: the break (when the break check is
// on) or the end with errorlevel 255. Returns when there was none.
void ConsoleActOnSignals();

// Puts the terminal back as ConsoleStart found it. Safe in a signal handler
// and after a fork; does nothing when the terminal was never changed.
void ConsoleRestoreTerminal();

// Whether a locale's character set name (nl_langinfo(CODESET)) is UTF-8.
bool CharsetIsUtf8(const char* codeset);

// The bytes the terminal is sent for count DOS bytes: the marker 0xFE as
// U+25A0 (E2 96 A0) when utf8; the control bytes that a terminal would act
// on (a file name may carry them) shown as text, so no name can switch
// screens, clear them or set the title: C0 bytes but CR and LF as "^@" to
// "^_", DEL as "^?", and when utf8 the C1 controls (C2 80 to C2 9F) as "?";
// every other byte as it is. shown must hold 3 * count bytes; answers how
// many it received.
size_t ConsoleShowBytes(const char* bytes, size_t count, bool utf8, char* shown);
