// The BBS system directory and the node number, the existence test and the
// node-specific file name rule.
//
// SystemPath on a POSIX host: absolute, "/"-separated, a to z upper-cased,
// ending with "/". KOR (or, when it is empty, the current directory) is
// upper-cased, its trailing spaces removed, and a relative value is put
// after the current directory; then "." components are dropped and ".."
// drops the component before it (never above "/"). This is done on the
// text alone, nothing on disk is asked.
//
// The BBS's file names (up to 12 characters, CONSTANT.KOR) are appended to
// SystemPath in a 255-character text, so a path longer than 243 characters
// could not name them whole. Such a path, or one built on a current
// directory that may itself have been cut at 255 characters, is invalid:
// SystemPath is then empty, and the configuration reader reports the
// system path as invalid.
#include "core/bbs_path.h"

#include "core/text_number.h"
#include "platform/dos.h"

ShortText SystemPath;
uint8_t NodeNumber = 1;
uint16_t LastSearchError;

namespace {

constexpr uint16_t kLongestBbsFileName = 12;  // CONSTANT.KOR
constexpr uint16_t kSystemPathMaxLength = kShortTextCapacity - kLongestBbsFileName;
constexpr uint8_t kFirstNode = 1;
constexpr uint8_t kLastNode = 250;
constexpr char kNodeSwitch[] = "-N";

uint16_t Length(const char* text) {
  uint16_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// The components of `joined` (text of up to joined_length bytes) laid out
// as "/A/B/", with "." and ".." applied. `out` holds at least
// joined_length + 2 bytes; answers the length.
uint16_t ApplyComponents(const char* joined, uint16_t joined_length, char* out) {
  uint16_t length = 0;
  out[length++] = '/';
  uint16_t start = 0;
  while (start < joined_length) {
    uint16_t end = start;
    while (end < joined_length && joined[end] != '/') ++end;
    uint16_t part_length = static_cast<uint16_t>(end - start);
    const char* part = joined + start;
    if (part_length == 0 || (part_length == 1 && part[0] == '.')) {
      // nothing to add
    } else if (part_length == 2 && part[0] == '.' && part[1] == '.') {
      if (length > 1) {  // drop the last component, keep the root
        --length;
        while (out[length - 1] != '/') --length;
      }
    } else {
      for (uint16_t i = 0; i < part_length; ++i) out[length++] = UpcaseChar(part[i]);
      out[length++] = '/';
    }
    start = static_cast<uint16_t>(end + 1);
  }
  return length;
}

}  // namespace

void ExpandSystemPath(const char* kor_value, const char* current_directory, ShortText* path) {
  TextClear(path);
  ShortText value;
  TextAssign(&value, kor_value);
  TextUpcase(&value);
  while (value.length > 0 && value.bytes[value.length - 1] == ' ')
    value.bytes[--value.length] = '\0';

  // The text to expand: the value when it is absolute, else the current
  // directory with the value (if any) after it.
  char joined[2 * kShortTextCapacity + 2];
  uint16_t joined_length = 0;
  if (value.length == 0 || value.bytes[0] != '/') {
    uint16_t directory_length = Length(current_directory);
    if (directory_length >= kShortTextCapacity) return;  // possibly cut: no valid path
    for (uint16_t i = 0; i < directory_length; ++i) joined[joined_length++] = current_directory[i];
    joined[joined_length++] = '/';
  }
  for (uint16_t i = 0; i < value.length; ++i) joined[joined_length++] = value.bytes[i];

  char expanded[sizeof(joined) + 2];
  uint16_t expanded_length = ApplyComponents(joined, joined_length, expanded);
  if (expanded_length > kSystemPathMaxLength) return;
  for (uint16_t i = 0; i < expanded_length; ++i) TextAppendChar(path, expanded[i]);
}

void ResolveSystemPath() {
  ShortText kor_value;
  ShortText current_directory;
  DosGetEnvironment("KOR", &kor_value);
  DosGetCurrentDirectory(&current_directory);
  ExpandSystemPath(kor_value.bytes, current_directory.bytes, &SystemPath);
}

uint8_t NodeFromText(const char* text) {
  int32_t value = 0;
  if (!TextToNumber(text, &value) || value < kFirstNode) return kFirstNode;
  if (value > kLastNode) return kLastNode;
  return static_cast<uint8_t>(value);
}

void ResolveNodeNumber() {
  NodeNumber = kFirstNode;
  ShortText text;
  DosGetEnvironment("TASK", &text);
  if (text.length > 0) NodeNumber = NodeFromText(text.bytes);
  FindSwitchValue(kNodeSwitch, &text);
  if (text.length > 0) NodeNumber = NodeFromText(text.bytes);
}

bool FileExists(const char* name) {
  LastSearchError = DosFindFirst(name, kDosAttrAny);
  return LastSearchError == kDosOk;
}

void NodeFileName(const char* base_name, ShortText* file_name) {
  TextAssign(file_name, SystemPath.bytes);
  TextAppend(file_name, base_name);
  TextAppendChar(file_name, '.');
  TextAppendNumber(file_name, NodeNumber);
  if (FileExists(file_name->bytes)) return;

  TextAssign(file_name, base_name);
  TextAppend(file_name, ".KOR");
  if (FileExists(file_name->bytes)) return;

  TextAssign(file_name, SystemPath.bytes);
  TextAppend(file_name, base_name);
  TextAppend(file_name, ".KOR");
}

void FindSwitchValue(const char* switch_text, ShortText* value) {
  TextClear(value);
  uint16_t switch_length = Length(switch_text);
  int count = DosArgumentCount();
  for (int i = 1; i <= count; ++i) {
    ShortText argument;
    DosArgument(i, &argument);
    bool matches = argument.length >= switch_length;
    for (uint16_t k = 0; matches && k < switch_length; ++k) {
      matches = UpcaseChar(argument.bytes[k]) == switch_text[k];
    }
    if (matches) {
      TextAssign(value, argument.bytes + switch_length);
      return;
    }
  }
}
