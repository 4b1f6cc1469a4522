// INSTALL, the release's installer: copies the programs, drivers, manual
// and sample page sounds from the current folder (where the archive was
// unpacked) into the folder given, making the levels of it that are
// missing, then shows the AUTOEXEC.BAT lines for it.
//
// Programs, drivers and the manual are the release's own: an old copy is
// replaced (an upgrade). PAGE.VOC, PAGE.CMF and PAGE.BAT may be the
// sysop's: where a file of that name is there it stays, and INSTALL says
// so. Each file goes to a temporary file, INSTALL.$$$, in the folder, is
// read back and compared with the archive's byte for byte, and only then
// takes its name, so a full disk never leaves a short file under a
// program's name nor costs the old copy.
#pragma once

#include <stdint.h>

enum : uint8_t {
  kInstallErrorlevelDone = 0,    // every file is in the folder, whole
  kInstallErrorlevelFailed = 1,  // refused, or some file is not installed
  kInstallErrorlevelUsage = 2,   // no folder, or more than one word
};

// What becomes of each file of the release.
enum class InstallRule : uint8_t {
  kReplace,   // the release's own: copied over an old one
  kKeep,      // may be the sysop's: copied only where no file of the name is
  kOptional,  // the release's own, copied over an old one when the archive has it
};

struct InstallFile {
  const char* name;
  InstallRule rule;
};

extern const InstallFile kInstallFiles[];
extern const uint16_t kInstallFileCount;

// What came of one file.
enum class FileOutcome : uint8_t {
  kInstalled,
  kKept,          // the sysop's file of that name stays
  kNotInArchive,  // an optional file the archive lacks
  kFolderInWay,   // a folder has the file's name
  kReadFailed,    // the archive's file could not be read
  kTempFailed,    // INSTALL.$$$ could not be made
  kTempInWay,     // a folder is named INSTALL.$$$
  kDiskFull,      // the copy came out short
  kWriteFailed,   // a write or close failed
  kDiffers,       // the copy read back is not the archive's
  kReadOnly,      // the old file is read-only and stays
  kNotReplaced,   // the old file could not be replaced for another reason; it stays
  kOldGone,       // the old file is gone, the new one is INSTALL.$$$
};

struct FileReport {
  FileOutcome outcome;
  uint16_t error;         // the DOS error, where one was given
  uint32_t copied_bytes;  // with kDiskFull: what fitted
  uint32_t size_bytes;    // the archive's file
};

// Copies one file of the release into folder (a full path without a
// trailing separator, as JudgeInstallFolder leaves it) by its rule.
FileReport InstallOneFile(const InstallFile& file, const char* folder);

// The whole program on the command line; never returns.
[[noreturn]] void InstallMain();
