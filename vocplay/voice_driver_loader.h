// Bringing the voice driver image into memory: the memory check and the
// driver block, finding CT-VOICE.DRV in the current directory, along PATH
// or among the program's own files, reading it into the block and checking
// that it is the right driver.
#pragma once

#include <stdint.h>

#include "platform/far_address.h"
#include "platform/short_text.h"

enum : uint16_t {
  kDriverBlockSize = 6000,         // bytes asked for, also the free-memory threshold
  kVoiceDriverPathCapacity = 128,  // VoiceDriverPath is cut to this many characters
};

extern const char kVoiceDriverName[];  // "CT-VOICE.DRV"
// The name under which the driver file was found.
extern ShortText VoiceDriverPath;

// DosMaxAvail against 6000 bytes, then DosAlloc into VoiceDriverEntry, its
// result kept in VoiceStatus. "Not Enough Memory" or "Memory Allocation
// Error" through FatalError.
void SetUpDriverBlock();
// Finds, reads and identifies the image; returns only when it is in place.
void LoadVoiceDriver();

// --- Rules behind the above -----------------------------------------------------
// The bytes the driver block holds: the image may be at most this long.
uint16_t DriverBlockBytes();
// True when the image at image (length_bytes long) carries "CT-VOICE" at
// offset 3; read through the far accessors.
bool DriverImageIdentified(FarAddress image, uint32_t length_bytes);
// Whether a name put after a PATH entry whose last character is
// last_character needs directory_separator between them: not after the
// separator itself, nor after the ":" of a drive (DOS: "D:" names the
// current directory of drive D:, so "D:CT-VOICE.DRV" is meant, not the
// root's "D:\CT-VOICE.DRV"). On a POSIX host ":" separates the entries,
// so no entry ends with one there.
bool PathEntryNeedsSeparator(char last_character, char directory_separator);
// The next entry of a PATH list ("dir:dir:..." on a POSIX host,
// "dir;dir;..." under DOS), from *cursor on (0 for the first), as the
// candidate name for it: an empty entry stands for the current directory,
// the entry and the name are joined as PathEntryNeedsSeparator says. False
// when the list has no entry left; an empty list has none.
bool NextPathCandidate(const char* path_list, uint16_t* cursor, const char* name,
                       ShortText* candidate);
// The first candidate (name as given, then along path_list) whose attributes
// mark neither a directory nor a volume label; empty when none.
void SearchPath(const char* name, const char* path_list, ShortText* found);
// name in the place where the host keeps the program's own files
// (platform/program_files.h), when it is a real file there; else empty.
void SearchProgramFiles(const char* name, ShortText* found);

// Back to the values at program start (for the tests).
void ResetVoiceDriverLoader();
