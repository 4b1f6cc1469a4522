// Writing a BBS file so that a failure never leaves it half written: the
// new contents go to a temporary file, KORVCFG.$$$, in the same directory,
// which then takes the old file's place. Where the system replaces a file
// in one rename (a POSIX host) that is the whole step; where it does not
// (DOS refuses a rename onto an existing name), the old file is deleted
// first and the temporary one renamed after it. Until that delete, every
// failure removes the temporary file and leaves the old one as it was.
#pragma once

#include <stdint.h>

// Which step failed.
enum class ReplaceStep : uint8_t {
  kDone,
  kReadOld,     // the old file could not be opened or read
  kCreateTemp,  // the temporary file could not be made
  kWriteTemp,   // a write failed, or the disk is full (error 0)
  kCloseTemp,
  kRenameRefused,  // the rename was refused; the old file stays as it was
  kDeleteOld,      // the old file could not be deleted (it stays as it was)
  kRenameTemp,     // the old file is gone; the new contents are in temp_name
};

struct ReplaceResult {
  ReplaceStep step;
  uint16_t error;  // the DOS error code; 0 with kWriteTemp: the disk is full
};

// The temporary file's name for target: target's directory + KORVCFG.$$$.
// Answers false when it would not fit in a DOS text.
bool TempNameFor(const char* target, char* temp_name, uint16_t capacity);

// A copy of target, whole, with the byte at offset set to value (offset
// lies inside the file), takes target's place.
ReplaceResult RewriteFileByte(const char* target, uint32_t offset, uint8_t value);

// A new file target of count bytes (target does not exist yet).
ReplaceResult WriteNewFile(const char* target, const uint8_t* bytes, uint16_t count);

// The last step of both, for a whole file that another tool (INSTALL)
// wrote and closed itself: temp_name, in target's directory, takes
// target's place, or simply its name where there is no target yet.
ReplaceResult PutFileInPlace(const char* temp_name, const char* target);
