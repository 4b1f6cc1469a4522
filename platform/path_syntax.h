// The host's path syntax, as the portable code needs it: the character that
// separates directories, the one that separates the entries of a PATH list,
// and how a directory named by the BBS becomes a full path (the drive,
// root and letter-case rules).
//
// DOS: "\" and ";", drive letters, full paths such as C:\BBS\. A POSIX host:
// "/" and ":", no drives, full paths such as /SRV/BBS/. Each platform builds
// its own variant; the hosted ones share the POSIX one.
#pragma once

#include <stdint.h>

extern const char kHostDirectorySeparator;
extern const char kHostPathListSeparator;

// Expands path, a directory (letters already upper-cased, trailing spaces
// gone; empty for the current directory) to the full path of that
// directory: absolute, letters a to z upper-cased, "." components dropped,
// ".." dropping the component before it (never above the root), ending
// with the directory separator. A relative path is taken against
// current_directory, which is nullptr when it is not known whole (it may
// have been cut); such a path then has no expansion. full receives at most
// capacity - 1 characters and a NUL, also while the components are being
// worked through; the answer is the length, 0 when there is no expansion or
// it would not fit.
uint16_t ExpandFullPath(const char* path, const char* current_directory, char* full,
                        uint16_t capacity);
