// The converter's names; see page_names.h.
#include "vocconv/page/page_names.h"

#include "core/dos_names.h"
#include "platform/path_syntax.h"

namespace {

// Treats names as text: a name is split at its last separator, the folder part is resolved through
// ExpandFullPath, and the last component is put back upper-cased. PageFullName joins these steps,
// and PageSameFile compares two of its results. Nothing is kept between calls.
bool IsSeparator(char c) {
  return c == kHostDirectorySeparator || c == '/' || (kHostDirectorySeparator == '\\' && c == ':');
}

// The last component, cut to 8.3 where the host is DOS, upper-cased.
void AppendBaseName(const char* base, ShortText* full) {
  const bool dos = kHostDirectorySeparator == '\\';
  uint16_t stem = 0;
  uint16_t extension = 0;
  bool in_extension = false;
  for (const char* at = base; *at != '\0'; ++at) {
    if (dos && *at == '.' && !in_extension) {
      in_extension = true;
      TextAppendChar(full, '.');
      continue;
    }
    uint16_t& count = in_extension ? extension : stem;
    // Characters past 8 in the stem or 3 in the extension are dropped, not refused:
    // longfilename.text becomes LONGFILE.TEX.
    if (dos && count == (in_extension ? 3 : 8)) continue;
    ++count;
    TextAppendChar(full, UpcaseChar(*at));
  }
}

}  // namespace

void PageFolderOf(const char* name, ShortText* folder) {
  TextClear(folder);
  int last = -1;
  for (int i = 0; name[i] != '\0'; ++i) {
    if (IsSeparator(name[i])) last = i;
  }
  for (int i = 0; i <= last; ++i) TextAppendChar(folder, name[i]);
}

void PageTemporaryName(const ShortText* folder, uint16_t n, ShortText* name) {
  static const char kHex[] = "0123456789ABCDEF";
  TextAssign(name, folder->bytes);
  TextAppend(name, "KORV");
  // Four digits, highest first, zeros kept: n = 26 gives KORV001A.$$$, which just fills 8.3.
  for (int shift = 12; shift >= 0; shift -= 4) TextAppendChar(name, kHex[(n >> shift) & 0xF]);
  TextAppend(name, ".$$$");
}

bool PageFullName(const char* name, const char* current_directory, ShortText* full) {
  ShortText folder;
  PageFolderOf(name, &folder);
  TextUpcase(&folder);
  char expanded[kShortTextCapacity + 1];
  if (ExpandFullPath(folder.bytes, current_directory, expanded, sizeof expanded) == 0) return false;
  TextAssign(full, expanded);
  // The folder is copied from the front of name, so its length is also the offset of the last
  // component.
  AppendBaseName(name + folder.length, full);
  // A text filled to capacity may have been cut, so it counts as too long.
  return full->length < kShortTextCapacity;
}

bool PageDeviceName(const char* name) {
  const char* base = name;
  for (const char* at = name; *at != '\0'; ++at) {
    if (IsSeparator(*at)) base = at + 1;
  }
  uint16_t stem = 0;
  while (base[stem] != '\0' && base[stem] != '.') ++stem;
  return DosDeviceName(base, stem);
}

bool PageNameHasWildcard(const char* name) {
  for (const char* at = name; *at != '\0'; ++at) {
    if (*at == '*' || *at == '?') return true;
  }
  return false;
}

// False also covers a name that cannot be resolved, so it does not prove the files differ.
bool PageSameFile(const char* a, const char* b, const char* current_directory) {
  ShortText full_a;
  ShortText full_b;
  if (!PageFullName(a, current_directory, &full_a) ||
      !PageFullName(b, current_directory, &full_b)) {
    return false;
  }
  return TextEquals(&full_a, full_b.bytes);
}
