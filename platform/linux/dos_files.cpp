// Files, the directory search and file attributes on a POSIX file system,
// answered in DOS terms. Every name is resolved the DOS way first (exact,
// then ignoring the case of a to z). A DOS handle is the descriptor itself;
// only descriptors opened here are accepted as handles, so a stray handle
// can never touch standard input or output or the platform's own files.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/linux/host_path.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/process_signals.h"
#include "platform/posix/dos_rules.h"

namespace {

enum : uint16_t { kDosInvalidFunction = 1, kDosInvalidAccessCode = 12 };

// The largest file position a DOS answer holds (32 bits): a file longer
// than that shows only its first kDosLastPosition bytes.
constexpr off_t kDosLastPosition = static_cast<off_t>(UINT32_MAX);

std::vector<int> OpenHandles;

bool IsOpenHandle(DosHandle handle) {
  return std::find(OpenHandles.begin(), OpenHandles.end(), handle) != OpenHandles.end();
}

// The directory part of name: everything before its last "/" (for a name
// that ends with "/", the whole name, as DOS takes C:\BBS\).
std::string ParentOf(const std::string& name) {
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

uint16_t ErrorForName(int error_number, const std::string& name, DosLookup lookup) {
  bool parent_is_directory = true;
  if (error_number == ENOENT && !name.empty()) {
    int listing_error = 0;
    const std::string parent = ResolveHostPath(ParentOf(name), &listing_error);
    if (listing_error != 0) return DosErrorFromErrno(listing_error, lookup, true);
    parent_is_directory = IsDirectory(parent);
  }
  return DosErrorFromErrno(error_number, lookup, parent_is_directory);
}

// The host path of a DOS name, or false with the DOS error when the lookup
// itself could not be made.
bool ResolveName(const char* name, DosLookup lookup, std::string* path, uint16_t* error) {
  int listing_error = 0;
  *path = ResolveHostPath(name, &listing_error);
  if (listing_error == 0) return true;
  *error = DosErrorFromErrno(listing_error, lookup, true);
  return false;
}

uint16_t ErrorForHandle(int error_number) {
  return DosErrorFromErrno(error_number, DosLookup::kFile, true);
}

uint8_t HostAttributes(const std::string& path, const struct stat& status) {
  uint8_t attributes = S_ISDIR(status.st_mode) ? kDosAttrDirectory : kDosAttrArchive;
  if (access(path.c_str(), W_OK) != 0) attributes |= kDosAttrReadOnly;
  return attributes;
}

}  // namespace

uint16_t DosOpenFile(const char* name, uint8_t open_mode, DosHandle* handle) {
  *handle = -1;
  int access_flags;
  switch (open_mode & 0x07) {
    case 0:
      access_flags = O_RDONLY;
      break;
    case 1:
      access_flags = O_WRONLY;
      break;
    case 2:
      access_flags = O_RDWR;
      break;
    default:
      return kDosInvalidAccessCode;
  }
  std::string path;
  uint16_t lookup_error = kDosOk;
  if (!ResolveName(name, DosLookup::kFile, &path, &lookup_error)) return lookup_error;
  // Non-blocking only for the open itself, so a FIFO without a writer
  // cannot hold the program up; never creates or truncates.
  int descriptor;
  do {
    descriptor = open(path.c_str(), access_flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return ErrorForName(errno, name, DosLookup::kFile);
  struct stat status;
  uint16_t error = kDosOk;
  if (fstat(descriptor, &status) != 0) {
    error = ErrorForHandle(errno);
  } else if (S_ISDIR(status.st_mode)) {
    error = kDosAccessDenied;  // DOS never opens a directory as a file
  } else if (descriptor > INT16_MAX) {
    error = kDosTooManyOpenFiles;
  } else {
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  }
  if (error != kDosOk) {
    close(descriptor);
    return error;
  }
  OpenHandles.push_back(descriptor);
  *handle = static_cast<DosHandle>(descriptor);
  return kDosOk;
}

uint16_t DosReadFile(DosHandle handle, void* buffer, uint16_t count, uint16_t* read_count) {
  *read_count = 0;
  if (!IsOpenHandle(handle)) return kDosInvalidHandle;
  // A DOS file ends at the last position DOS can name: the bytes of a
  // larger file beyond it are never read, so a position is never cut.
  const off_t at = lseek(handle, 0, SEEK_CUR);
  if (at >= kDosLastPosition) return kDosOk;
  if (at >= 0 && kDosLastPosition - at < count)
    count = static_cast<uint16_t>(kDosLastPosition - at);
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  uint16_t total = 0;
  while (total < count) {
    // A FIFO whose writer stays idle blocks the read for ever.
    if (!ProcessSignalsBeginBlockingCall()) {
      ConsoleActOnSignals();
      continue;
    }
    ssize_t got = read(handle, bytes + total, count - total);
    ProcessSignalsEndBlockingCall();
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *read_count = total;
      return ErrorForHandle(errno);
    }
    if (got == 0) break;  // end of file
    total = static_cast<uint16_t>(total + got);
  }
  *read_count = total;
  return kDosOk;
}

// A file is as long as DOS can address (see kDosLastPosition): the end of a
// longer one is taken at that position, and no position goes beyond it.
uint16_t DosSeekFile(DosHandle handle, int32_t offset, uint8_t origin, uint32_t* position) {
  if (!IsOpenHandle(handle)) return kDosInvalidHandle;
  off_t target;
  int whence;
  switch (origin) {
    case kDosSeekStart:  // DOS takes the offset from the start unsigned
      target = static_cast<off_t>(static_cast<uint32_t>(offset));
      whence = SEEK_SET;
      break;
    case kDosSeekCurrent:
      target = offset;
      whence = SEEK_CUR;
      break;
    case kDosSeekEnd: {
      struct stat status;
      if (fstat(handle, &status) != 0) return ErrorForHandle(errno);
      if (S_ISREG(status.st_mode) && status.st_size > kDosLastPosition) {
        target = kDosLastPosition + offset;
        whence = SEEK_SET;
      } else {
        target = offset;
        whence = SEEK_END;
      }
      break;
    }
    default:
      return kDosInvalidFunction;
  }
  off_t reached = lseek(handle, target, whence);
  if (reached < 0 && errno == EINVAL) return kDosInvalidFunction;  // before the start
  if (reached < 0) return ErrorForHandle(errno);
  if (reached > kDosLastPosition) reached = lseek(handle, kDosLastPosition, SEEK_SET);
  if (reached < 0) return ErrorForHandle(errno);
  *position = static_cast<uint32_t>(reached);
  return kDosOk;
}

uint16_t DosCloseFile(DosHandle handle) {
  if (!IsOpenHandle(handle)) return kDosInvalidHandle;
  OpenHandles.erase(std::find(OpenHandles.begin(), OpenHandles.end(), handle));
  // The descriptor is gone even when close reports an error; an interrupted
  // close is done.
  if (close(handle) != 0 && errno != EINTR) return ErrorForHandle(errno);
  return kDosOk;
}

uint16_t DosFindFirst(const char* name, uint8_t attribute_mask) {
  std::string path;
  uint16_t lookup_error = kDosOk;
  if (!ResolveName(name, DosLookup::kSearch, &path, &lookup_error)) return lookup_error;
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return ErrorForName(errno, name, DosLookup::kSearch);
  return FindFirstAdmits(HostAttributes(path, status), attribute_mask) ? kDosOk : kDosNoMoreFiles;
}

uint16_t DosGetFileAttributes(const char* name, uint8_t* attributes) {
  *attributes = 0;
  std::string path;
  uint16_t lookup_error = kDosOk;
  if (!ResolveName(name, DosLookup::kFile, &path, &lookup_error)) return lookup_error;
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return ErrorForName(errno, name, DosLookup::kFile);
  *attributes = HostAttributes(path, status);
  return kDosOk;
}

// --- Writing files -------------------------------------------------------------
// Names are resolved the DOS way as for reading: an existing file of the
// name in any letter case is the one written, renamed or deleted; a new
// one is made in the resolved directory under the name as given.

namespace {

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// The host path a write to name goes to, or false with the DOS error.
bool ResolveNameForWrite(const char* name, std::string* path, uint16_t* error) {
  if (!ResolveName(name, DosLookup::kFile, path, error)) return false;
  if (Exists(*path)) return true;
  const std::string given = name;
  const size_t slash = given.rfind('/');
  if (slash == std::string::npos) return true;  // in the current directory
  std::string directory;
  if (!ResolveName(ParentOf(given).c_str(), DosLookup::kFile, &directory, error)) return false;
  *path = (directory == "/" ? "" : directory) + given.substr(slash);
  return true;
}

bool HostFileIsReadOnly(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  return (HostAttributes(path, status) & kDosAttrReadOnly) != 0;
}

}  // namespace

uint16_t DosCreateFile(const char* name, uint8_t attributes, DosHandle* handle) {
  *handle = -1;
  std::string path;
  uint16_t error = kDosOk;
  if (!ResolveNameForWrite(name, &path, &error)) return error;
  if (IsDirectory(path) || HostFileIsReadOnly(path)) return kDosAccessDenied;
  const mode_t mode = (attributes & kDosAttrReadOnly) != 0 ? 0444 : 0666;
  int descriptor;
  do {
    descriptor =
        open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return ErrorForName(errno, name, DosLookup::kFile);
  if (descriptor > INT16_MAX) {
    close(descriptor);
    return kDosTooManyOpenFiles;
  }
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  OpenHandles.push_back(descriptor);
  *handle = static_cast<DosHandle>(descriptor);
  return kDosOk;
}

uint16_t DosWriteFile(DosHandle handle, const void* buffer, uint16_t count,
                      uint16_t* written_count) {
  *written_count = 0;
  if (!IsOpenHandle(handle)) return kDosInvalidHandle;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  uint16_t total = 0;
  while (total < count) {
    const ssize_t put = write(handle, bytes + total, count - total);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;  // disk full
    if (put < 0) {
      *written_count = total;
      return ErrorForHandle(errno);
    }
    if (put == 0) break;
    total = static_cast<uint16_t>(total + put);
  }
  *written_count = total;
  return kDosOk;
}

uint16_t DosRenameFile(const char* old_name, const char* new_name) {
  std::string from;
  std::string to;
  uint16_t error = kDosOk;
  if (!ResolveName(old_name, DosLookup::kFile, &from, &error)) return error;
  if (!Exists(from)) return ErrorForName(ENOENT, old_name, DosLookup::kFile);
  if (!ResolveNameForWrite(new_name, &to, &error)) return error;
  if (IsDirectory(to)) return kDosAccessDenied;
  // A name that is a symbolic link (a CONFIG file shared by several BBS
  // directories) keeps it: the file it leads to is the one replaced.
  struct stat link_status;
  if (lstat(to.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
    char* target = realpath(to.c_str(), nullptr);
    if (target != nullptr) {
      to = target;
      free(target);
    }
  }
  struct stat replaced;
  if (stat(to.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
    // The file that takes the old one's place keeps its owner and modes
    // where the system lets us (a group the sysop shares with the BBS).
    if (chown(from.c_str(), replaced.st_uid, replaced.st_gid) != 0) {
      (void)!chown(from.c_str(), static_cast<uid_t>(-1), replaced.st_gid);
    }
    chmod(from.c_str(), replaced.st_mode & 07777);
  }
  if (rename(from.c_str(), to.c_str()) != 0) return ErrorForName(errno, new_name, DosLookup::kFile);
  return kDosOk;
}

uint16_t DosMakeDirectory(const char* name) {
  std::string path;
  uint16_t error = kDosOk;
  if (!ResolveNameForWrite(name, &path, &error)) return error;
  if (Exists(path)) return kDosAccessDenied;
  if (mkdir(path.c_str(), 0777) != 0) return ErrorForName(errno, name, DosLookup::kFile);
  return kDosOk;
}

uint16_t DosDeleteFile(const char* name) {
  std::string path;
  uint16_t error = kDosOk;
  if (!ResolveName(name, DosLookup::kFile, &path, &error)) return error;
  if (!Exists(path)) return ErrorForName(ENOENT, name, DosLookup::kFile);
  if (IsDirectory(path) || HostFileIsReadOnly(path)) return kDosAccessDenied;
  if (unlink(path.c_str()) != 0) return ErrorForName(errno, name, DosLookup::kFile);
  return kDosOk;
}

bool DosSameFile(const char* a, const char* b) {
  std::string path_a;
  std::string path_b;
  uint16_t error = kDosOk;
  if (!ResolveName(a, DosLookup::kFile, &path_a, &error) ||
      !ResolveName(b, DosLookup::kFile, &path_b, &error)) {
    return false;
  }
  struct stat status_a;
  struct stat status_b;
  return stat(path_a.c_str(), &status_a) == 0 && stat(path_b.c_str(), &status_b) == 0 &&
         status_a.st_dev == status_b.st_dev && status_a.st_ino == status_b.st_ino;
}

bool DosIsDevice(const char* name) {
  std::string path;
  uint16_t error = kDosOk;
  struct stat status;
  if (!ResolveName(name, DosLookup::kFile, &path, &error) || stat(path.c_str(), &status) != 0) {
    return false;
  }
  return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}
