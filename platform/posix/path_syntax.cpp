// The POSIX path syntax of the hosted platforms: "/" between directories,
// ":" between the entries of PATH, no drives, and full paths worked out on
// the text alone (nothing on disk is asked).
#include "platform/path_syntax.h"

const char kHostDirectorySeparator = '/';
const char kHostPathListSeparator = ':';

namespace {

uint32_t Length(const char* text) {
  uint32_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

char Upcase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

}  // namespace

uint16_t ExpandFullPath(const char* path, const char* current_directory, char* full,
                        uint16_t capacity) {
  if (capacity == 0) return 0;
  full[0] = '\0';
  const uint32_t path_length = Length(path);
  const bool relative = path_length == 0 || path[0] != '/';
  if (relative && current_directory == nullptr) return 0;

  // The components of the current directory (for a relative path), then
  // those of path, laid out as "/A/B/" with "." and ".." applied.
  uint32_t length = 0;
  bool fits = true;
  auto put = [&](char c) {
    if (length + 1 < capacity) {
      full[length++] = c;
    } else {
      fits = false;
    }
  };
  put('/');
  auto apply = [&](const char* text, uint32_t text_length) {
    uint32_t start = 0;
    while (start < text_length) {
      uint32_t end = start;
      while (end < text_length && text[end] != '/') ++end;
      const uint32_t part_length = end - start;
      const char* part = text + start;
      if (part_length == 0 || (part_length == 1 && part[0] == '.')) {
        // nothing to add
      } else if (part_length == 2 && part[0] == '.' && part[1] == '.') {
        if (length > 1) {  // drop the last component, keep the root
          --length;
          while (full[length - 1] != '/') --length;
        }
      } else {
        for (uint32_t i = 0; i < part_length; ++i) put(Upcase(part[i]));
        put('/');
      }
      start = end + 1;
    }
  };
  if (relative) apply(current_directory, Length(current_directory));
  apply(path, path_length);
  if (!fits) {
    full[0] = '\0';
    return 0;
  }
  full[length] = '\0';
  return static_cast<uint16_t>(length);
}
