// The folder INSTALL fills, judged before anything is written: the name
// as the sysop typed it becomes a full path (a trailing separator or none,
// "." and ".." worked out, letters upper-cased, a level's empty extension
// dropped as DOS drops it: KORVAN. is KORVAN), and these are refused: a
// level that is no DOS name (more than 8 characters and a 3-character
// extension, a character DOS keeps out of names, a device such as CON or
// NUL); a folder too long for the AUTOEXEC.BAT lines to fit a line of the
// screen; a drive's root, which the players would crowd with a BBS's own
// files; and the current folder, where INSTALL runs among the unpacked
// archive (a copy onto itself).
#pragma once

#include <stdint.h>

enum class FolderVerdict : uint8_t {
  kTaken,    // full holds the folder
  kRoot,     // full holds the root
  kCurrent,  // full holds the current folder
  kNoPath,   // no full path (too long, or the current folder is not known)
  kBadName,  // full holds the folder up to the level that is no DOS name
  kTooLong,  // full holds the folder, longer than kMaxInstallFolderLength
};

// The longest folder whose line "    SET PATH=%PATH%;<folder>" fits 79
// columns.
enum : uint16_t { kMaxInstallFolderLength = 59 };

// Whether the count characters at name make one DOS name: 1 to 8
// characters, optionally a dot and 1 to 3 more, none of them a blank,
// a control character or one of " * + , / : ; < = > ? [ \ ] |, and not
// a device (CON, PRN, AUX, NUL, COM1-4, LPT1-3, CLOCK$, with any
// extension).
bool IsDosName(const char* name, uint16_t count);

// given: the folder as typed; current_directory: the current folder as
// DosGetCurrentDirectory gives it. full receives the full path without a
// trailing separator ("C:\KORVAN"; the root as "C:\"), at most capacity - 1
// characters; empty with kNoPath.
FolderVerdict JudgeInstallFolder(const char* given, const char* current_directory, char* full,
                                 uint16_t capacity);

// The length of each level of full, a folder as JudgeInstallFolder leaves
// it: level n (from 1) is full's first LevelLength(full, n) characters,
// "C:\NEW" then "C:\NEW\SUB" for "C:\NEW\SUB". 0 past the last level.
uint16_t LevelLength(const char* full, uint16_t level);
