// The BBS system directory and the node number, the existence test and the
// node-specific file name rule.
//
// SystemPath: a full path in the host's syntax, a to z upper-cased, ending
// with the directory separator (C:\BBS\ under DOS, /SRV/BBS/ on a POSIX
// host). KOR (or, when it is empty, the current directory) is upper-cased,
// its trailing spaces removed, and expanded to a full path by the
// platform's path rules.
//
// The BBS's file names (up to 12 characters, CONSTANT.KOR) are appended to
// SystemPath in a 255-character text, so a path longer than 243 characters
// could not name them whole. Such a path, or one built on a current
// directory that may itself have been cut at 255 characters, is invalid:
// SystemPath is then empty, and the configuration reader reports the
// system path as invalid.
#include "core/bbs_path.h"

#include "core/text_number.h"
#include "platform/dos_services.h"
#include "platform/path_syntax.h"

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

}  // namespace

void ExpandSystemPath(const char* kor_value, const char* current_directory, ShortText* path) {
  TextClear(path);
  ShortText value;
  TextAssign(&value, kor_value);
  TextUpcase(&value);
  while (value.length > 0 && value.bytes[value.length - 1] == ' ')
    value.bytes[--value.length] = '\0';

  // A current directory that fills a whole text may have been cut: no
  // valid path can be built on it. The expansion may pass through both
  // texts at once before ".." components shorten it.
  const char* whole_directory =
      Length(current_directory) >= kShortTextCapacity ? nullptr : current_directory;
  char expanded[2 * (kShortTextCapacity + 1) + 2];
  uint16_t expanded_length =
      ExpandFullPath(value.bytes, whole_directory, expanded, sizeof(expanded));
  if (expanded_length == 0 || expanded_length > kSystemPathMaxLength) return;
  TextAppend(path, expanded);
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

bool LastSearchFoundNothing() {
  return LastSearchError == kDosFileNotFound || LastSearchError == kDosPathNotFound ||
         LastSearchError == kDosNoMoreFiles;
}

void NodeFileName(const char* base_name, ShortText* file_name) {
  TextAssign(file_name, SystemPath.bytes);
  TextAppend(file_name, base_name);
  TextAppendChar(file_name, '.');
  TextAppendNumber(file_name, NodeNumber);
  if (FileExists(file_name->bytes) || !LastSearchFoundNothing()) return;

  TextAssign(file_name, base_name);
  TextAppend(file_name, ".KOR");
  if (FileExists(file_name->bytes) || !LastSearchFoundNothing()) return;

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

void ResetBbsPath() {
  TextClear(&SystemPath);
  NodeNumber = kFirstNode;
  LastSearchError = 0;
}
