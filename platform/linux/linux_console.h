// What the rest of the Linux platform needs of the console: acting on a
// noted signal, restoring the terminal, and the pure byte rules of output.
#pragma once

#include <stddef.h>

// Acts on a signal the handlers noted: the break (when the break check is
// on) or the end with errorlevel 255. Returns when there was none.
void ConsoleActOnSignals();

// Puts the terminal back as ConsoleStart found it. Safe in a signal handler
// and after a fork; does nothing when the terminal was never changed.
void ConsoleRestoreTerminal();

// Whether a locale's character set name (nl_langinfo(CODESET)) is UTF-8.
bool CharsetIsUtf8(const char* codeset);

// The bytes the terminal is sent for count DOS bytes: the marker 0xFE as
// U+25A0 (E2 96 A0) when utf8, every other byte as it is. shown must hold
// 3 * count bytes; answers how many it received.
size_t ConsoleShowBytes(const char* bytes, size_t count, bool utf8, char* shown);
