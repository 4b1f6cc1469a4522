// The install folder's rules: the expansion is the platform's own
// (ExpandFullPath); what is refused is decided on the expanded text alone.
#include "install/install_folder.h"

#include "platform/path_syntax.h"
#include "platform/short_text.h"

namespace {

uint16_t SeparatorCount(const char* text) {
  uint16_t count = 0;
  for (; *text != '\0'; ++text) {
    if (*text == kHostDirectorySeparator) ++count;
  }
  return count;
}

// The same folder: a and b equal, a trailing separator on either aside.
bool SameFolder(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  const bool a_done = *a == '\0' || (a[0] == kHostDirectorySeparator && a[1] == '\0');
  const bool b_done = *b == '\0' || (b[0] == kHostDirectorySeparator && b[1] == '\0');
  return a_done && b_done;
}

}  // namespace

FolderVerdict JudgeInstallFolder(const char* given, const char* current_directory, char* full,
                                 uint16_t capacity) {
  ShortText typed;
  TextAssign(&typed, given);
  TextUpcase(&typed);
  while (typed.length > 0 && typed.bytes[typed.length - 1] == ' ') {
    typed.bytes[--typed.length] = '\0';
  }
  ShortText current;
  TextAssign(&current, current_directory);
  TextUpcase(&current);
  const uint16_t length = ExpandFullPath(typed.bytes, current.bytes, full, capacity);
  if (length == 0) {
    if (capacity > 0) full[0] = '\0';
    return FolderVerdict::kNoPath;
  }
  // The expansion ends with the separator; the root keeps it.
  if (SeparatorCount(full) == 1) return FolderVerdict::kRoot;
  full[length - 1] = '\0';
  if (SameFolder(full, current.bytes)) return FolderVerdict::kCurrent;
  return FolderVerdict::kTaken;
}

uint16_t LevelLength(const char* full, uint16_t level) {
  // Up to the root's separator ("C:\", "/"): no level of its own.
  uint16_t at = 0;
  while (full[at] != '\0' && full[at] != kHostDirectorySeparator) ++at;
  if (full[at] == '\0') return 0;
  ++at;
  uint16_t seen = 0;
  while (full[at] != '\0') {
    while (full[at] != '\0' && full[at] != kHostDirectorySeparator) ++at;
    if (++seen == level) return at;
    if (full[at] == kHostDirectorySeparator) ++at;
  }
  return 0;
}
