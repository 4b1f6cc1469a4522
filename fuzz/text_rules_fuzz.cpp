// Fuzzes the text rules that read the environment and the command line:
// TextToNumber (TASK, "-N", the card options), the node rule and the
// expansion of KOR into SystemPath. The input is split at its first newline
// into two texts of at most 255 bytes each, as the environment and the
// current directory reach these rules: the first is the number text and the
// KOR value, the second the current directory.
//
// Besides the sanitizers, each answer is checked against what the rules
// promise: TextToNumber against a plain 64-bit reading of the same text,
// the node always 1 to 250, and SystemPath either empty or absolute, upper
// case, ending in "/", free of ".", ".." and empty components, short enough
// for the BBS file names, and unchanged when expanded again.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/bbs_path.h"
#include "core/text_number.h"
#include "platform/short_text.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

// The number rule read the slow way: spaces, a sign, then decimal digits up
// to 2147483647 or "$" and hexadecimal digits up to 32 bits.
bool ReferenceNumber(const std::string& text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return false;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (magnitude > (hex ? 0xFFFFFFFFull : 2147483647ull)) return false;
  }
  uint32_t bits = static_cast<uint32_t>(magnitude);
  *value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

void CheckNumberRules(const std::string& text) {
  int32_t value = 0x5A5A5A5A;
  int32_t expected = 0;
  bool parsed = TextToNumber(text.c_str(), &value);
  bool expected_parsed = ReferenceNumber(text, &expected);
  Check(parsed == expected_parsed);
  if (parsed) Check(value == expected);
  if (text.empty()) return;  // an empty TASK leaves the node alone
  uint8_t node = NodeFromText(text.c_str());
  Check(node >= 1 && node <= 250);
  if (!parsed || value < 1) {
    Check(node == 1);
  } else {
    Check(node == (value > 250 ? 250 : value));
  }
}

void CheckSystemPath(const std::string& kor_value, const std::string& current_directory) {
  ShortText path;
  memset(&path, 0x5A, sizeof(path));
  ExpandSystemPath(kor_value.c_str(), current_directory.c_str(), &path);
  Check(path.bytes[path.length] == '\0');
  Check(strlen(path.bytes) == path.length);
  if (path.length == 0) return;
  Check(path.length <= 255 - 12);  // room for CONSTANT.KOR after it
  Check(path.bytes[0] == '/' && path.bytes[path.length - 1] == '/');
  for (uint16_t i = 0; i < path.length; ++i) Check(!(path.bytes[i] >= 'a' && path.bytes[i] <= 'z'));
  const std::string text(path.bytes, path.length);
  Check(text.find("//") == std::string::npos);
  Check(text.find("/./") == std::string::npos);
  Check(text.find("/../") == std::string::npos);

  ShortText again;
  ExpandSystemPath(path.bytes, current_directory.c_str(), &again);
  Check(again.length == path.length && memcmp(again.bytes, path.bytes, path.length) == 0);
}

// A text as the environment hands it over: no NUL inside, at most 255 bytes.
std::string AsShortText(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  if (text.size() > kShortTextCapacity) text.resize(kShortTextCapacity);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* newline = static_cast<const uint8_t*>(memchr(data, '\n', size));
  size_t first_size = newline == nullptr ? size : static_cast<size_t>(newline - data);
  std::string first = AsShortText(data, first_size);
  std::string second =
      newline == nullptr ? std::string() : AsShortText(newline + 1, size - first_size - 1);

  CheckNumberRules(first);
  CheckNumberRules(second);

  // The current directory is always absolute; without one, the root.
  std::string directory = second.empty() || second[0] != '/' ? "/" + second : second;
  if (directory.size() > kShortTextCapacity) directory.resize(kShortTextCapacity);
  CheckSystemPath(first, directory);
  return 0;
}
