/*
 * Turns POSIX results into DOS ones from the arguments alone, without asking the file system.
 */
#include "platform/posix/dos_rules.h"

#include <errno.h>

#include "platform/dos_services.h"

namespace {
constexpr uint16_t kDriveNotReady = kDosCriticalErrorBase + 2;
}  // namespace

uint16_t DosErrorFromErrno(int error_number, DosLookup lookup, bool parent_is_directory) {
  switch (error_number) {
    case ENOENT:
      // ENOENT does not tell a missing file from a missing directory, so the caller supplies that.
      if (!parent_is_directory) return kDosPathNotFound;
      return lookup == DosLookup::kSearch ? kDosNoMoreFiles : kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case EROFS:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosNotEnoughMemory;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDriveNotReady;
    default:  // EIO and whatever else the system reports
      return kDosGeneralFailure;
  }
}

bool FindFirstAdmits(uint8_t attributes, uint8_t attribute_mask) {
  // Only the exact mask is refused; the label bit combined with others goes on to the test below.
  if (attribute_mask == kDosAttrVolumeLabel) return false;
  const uint8_t special = kDosAttrHidden | kDosAttrSystem | kDosAttrDirectory;
  // A hidden directory searched with just the directory bit leaves the hidden bit over and is
  // refused.
  return (attributes & special & ~attribute_mask) == 0;
}
