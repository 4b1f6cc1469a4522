// The folder INSTALL fills, judged before anything is written: the name
// as the sysop typed it becomes a full path (a trailing separator or none,
// "." and ".." worked out, letters upper-cased), and two folders are
// refused: a drive's root, which the players would crowd with a BBS's own
// files, and the current folder, where INSTALL runs among the unpacked
// archive (a copy onto itself).
#pragma once

#include <stdint.h>

enum class FolderVerdict : uint8_t {
  kTaken,    // full holds the folder
  kRoot,     // full holds the root
  kCurrent,  // full holds the current folder
  kNoPath,   // no full path (too long, or the current folder is not known)
};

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
