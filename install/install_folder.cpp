// The install folder's rules: the expansion is the platform's own
// (ExpandFullPath); what is refused is decided on the expanded text alone.
#include "install/install_folder.h"

#include "core/dos_names.h"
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

bool IsNameCharacter(char c) {
  const uint8_t byte = static_cast<uint8_t>(c);
  if (byte <= 0x20) return false;
  for (const char* kept_out = "\"*+,/:;<=>?[\\]|."; *kept_out != '\0'; ++kept_out) {
    if (c == *kept_out) return false;
  }
  return true;
}

// Drops the dot that ends a level of full (an empty extension), in place;
// the new length.
uint16_t DropEmptyExtensions(char* full, uint16_t length) {
  uint16_t kept = 0;
  for (uint16_t at = 0; at < length; ++at) {
    const bool ends_level = at + 1 == length || full[at + 1] == kHostDirectorySeparator;
    if (full[at] == '.' && ends_level && kept > 0 && full[kept - 1] != '.' &&
        full[kept - 1] != kHostDirectorySeparator) {
      continue;
    }
    full[kept++] = full[at];
  }
  full[kept] = '\0';
  return kept;
}

}  // namespace

bool IsDosName(const char* name, uint16_t count) {
  uint16_t stem = 0;
  while (stem < count && name[stem] != '.') {
    if (!IsNameCharacter(name[stem])) return false;
    ++stem;
  }
  if (stem == 0 || stem > 8 || DosDeviceName(name, stem)) return false;
  if (stem == count) return true;
  const uint16_t extension = static_cast<uint16_t>(count - stem - 1);
  if (extension == 0 || extension > 3) return false;
  for (uint16_t i = stem + 1; i < count; ++i) {
    if (!IsNameCharacter(name[i])) return false;
  }
  return true;
}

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
  const uint16_t kept = DropEmptyExtensions(full, static_cast<uint16_t>(length - 1));
  for (uint16_t level = 1; LevelLength(full, level) != 0; ++level) {
    const uint16_t end = LevelLength(full, level);
    uint16_t start = end;
    while (full[start - 1] != kHostDirectorySeparator) --start;
    if (!IsDosName(full + start, static_cast<uint16_t>(end - start))) {
      full[end] = '\0';
      return FolderVerdict::kBadName;
    }
  }
  if (SameFolder(full, current.bytes)) return FolderVerdict::kCurrent;
  if (kept > kMaxInstallFolderLength) return FolderVerdict::kTooLong;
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
