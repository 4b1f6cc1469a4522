// The DOS answers of POSIX file calls, as pure rules: which DOS error code
// an errno stands for, and which entries a directory search admits. The
// Linux platform and the in-memory fake both judge a search by them.
#pragma once

#include <stdint.h>

// Where the failing name was looked up.
enum class DosLookup : uint8_t {
  kFile,    // open, get attributes, read, seek, close
  kSearch,  // find first: a missing entry is "no more files"
};

// The DOS error code for a failed system call.
//   ENOENT: 2 (18 for a search) when the directory the name lives in
//   exists, else 3; ENOTDIR, ENAMETOOLONG, ELOOP: 3; EMFILE, ENFILE: 4;
//   EACCES, EPERM, EISDIR, ETXTBSY, EBUSY, EROFS: 5; EBADF: 6; ENOMEM: 8;
//   ENXIO, ENODEV, ENOMEDIUM: 150 + 2 (drive not ready); EIO and anything
//   else: 150 + 12 (general failure).
uint16_t DosErrorFromErrno(int error_number, DosLookup lookup, bool parent_is_directory);

// Find first admits an entry when every one of its hidden, system and
// directory bits is in the mask (plain files always match); a mask of only
// the volume-label bit asks for the volume label, which a POSIX file system
// does not have.
bool FindFirstAdmits(uint8_t attributes, uint8_t attribute_mask);
