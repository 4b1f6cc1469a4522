// DOS path syntax: "\" between directories, ";" between PATH entries, and
// full paths with a drive letter, as DOS itself would expand them: "/"
// stands for "\", a path without a drive takes the current drive, a path
// without a leading "\" starts at that drive's current directory (asked of
// DOS for a drive other than the current one).
#include "platform/path_syntax.h"

#include "platform/dos/dos_platform.h"
#include "platform/short_text.h"

const char kHostDirectorySeparator = '\\';
const char kHostPathListSeparator = ';';

namespace {

// DOS takes "/" between directories as it takes "\" (C:/BBS is C:\BBS).
bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Builds "D:\A\B\" in place, a component at a time.
class FullPath {
 public:
  FullPath(char* out, uint16_t capacity, char drive) : out_(out), capacity_(capacity) {
    Put(drive);
    Put(':');
    Put('\\');
  }

  // Takes the separated components of text; "." adds nothing, ".." takes
  // the last one back, never the root.
  void Walk(const char* text) {
    while (*text != '\0') {
      while (IsSeparator(*text)) ++text;
      const char* end = text;
      while (*end != '\0' && !IsSeparator(*end)) ++end;
      const uint16_t size = static_cast<uint16_t>(end - text);
      if (size == 2 && text[0] == '.' && text[1] == '.') {
        if (length_ > kRootLength) {
          --length_;
          while (out_[length_ - 1] != '\\') --length_;
        }
      } else if (size != 0 && !(size == 1 && text[0] == '.')) {
        for (uint16_t i = 0; i < size; ++i) Put(UpcaseChar(text[i]));
        Put('\\');
      }
      text = end;
    }
  }

  uint16_t Finish() {
    if (!fits_) {
      out_[0] = '\0';
      return 0;
    }
    out_[length_] = '\0';
    return length_;
  }

 private:
  static constexpr uint16_t kRootLength = 3;  // "D:\"

  void Put(char c) {
    if (length_ + 1u < capacity_) {
      out_[length_++] = c;
    } else {
      fits_ = false;
    }
  }

  char* out_;
  uint16_t capacity_;
  uint16_t length_ = 0;
  bool fits_ = true;
};

bool HasDrive(const char* path) {
  return path[0] != '\0' && path[1] == ':';
}

}  // namespace

uint16_t ExpandFullPath(const char* path, const char* current_directory, char* full,
                        uint16_t capacity) {
  if (capacity == 0) return 0;
  full[0] = '\0';
  const char current_drive = current_directory != nullptr && HasDrive(current_directory)
                                 ? UpcaseChar(current_directory[0])
                                 : static_cast<char>('A' + DosCurrentDrive() - 1);
  const char drive = HasDrive(path) ? UpcaseChar(path[0]) : current_drive;
  const char* rest = HasDrive(path) ? path + 2 : path;
  FullPath expanded(full, capacity, drive);
  if (!IsSeparator(rest[0])) {
    if (drive == current_drive) {
      if (current_directory == nullptr) return 0;
      expanded.Walk(current_directory + 2);
    } else {
      ShortText directory;
      if (DosGetDriveDirectory(static_cast<uint8_t>(drive - 'A' + 1), &directory)) {
        expanded.Walk(directory.bytes + 2);
      }
    }
  }
  expanded.Walk(rest);
  return expanded.Finish();
}
