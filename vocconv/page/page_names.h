// The file names the DOS converter works with: the temporary file beside
// the output (so the last step is a rename on one disk), and whether two
// names mean the same file, the way DOS resolves them (letter case, the
// current directory, "." and "..", and on DOS the 8.3 cut of each name).
// Portable: pure functions over the host's path syntax.
#pragma once

#include <stdint.h>

#include "platform/short_text.h"

// The folder part of name: everything up to its last directory separator
// or drive colon; empty when name has none.
void PageFolderOf(const char* name, ShortText* folder);
// The n-th candidate for the temporary file in folder: KORVnnnn.$$$
// (nnnn the number in hexadecimal).
void PageTemporaryName(const ShortText* folder, uint16_t n, ShortText* name);
// The full name DOS would give name, against current_directory; false
// when it has none (too long, or a relative path against an unknown
// directory).
bool PageFullName(const char* name, const char* current_directory, ShortText* full);
// True when the last component of name, whatever its extension, is one
// of DOS's own device names (NUL, CON, PRN, AUX, CLOCK$, COM1 to COM4,
// LPT1 to LPT4): on DOS such a name is the device in every folder,
// whether or not the device answers.
bool PageDeviceName(const char* name);
// True when name holds a wildcard (* or ?): it names no one file.
bool PageNameHasWildcard(const char* name);
// True when both names resolve to the same full name.
bool PageSameFile(const char* a, const char* b, const char* current_directory);
