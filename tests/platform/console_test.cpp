// How the console shows DOS bytes on a terminal: the marker byte 0xFE as a
// black square on a UTF-8 terminal, every byte as it is otherwise.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/linux_console.h"

namespace {

TEST(ConsoleBytesTest, CharsetNames) {
  struct Case {
    const char* codeset;
    bool utf8;
  };
  const Case cases[] = {{"UTF-8", true},           {"utf-8", true},       {"UTF8", true},
                        {"ANSI_X3.4-1968", false}, {"ISO-8859-1", false}, {"", false},
                        {nullptr, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(CharsetIsUtf8(c.codeset), c.utf8) << (c.codeset != nullptr ? c.codeset : "null");
  }
}

TEST(ConsoleBytesTest, MarkerByteOnUtf8AndOtherTerminals) {
  struct Case {
    std::string bytes;
    bool utf8;
    std::string shown;
  };
  const Case cases[] = {
      {"\xFE Playing x\r\n", true, "\xE2\x96\xA0 Playing x\r\n"},
      {"\xFE Playing x\r\n", false, "\xFE Playing x\r\n"},
      {"a\xFE\xFE"
       "b",
       true,
       "a\xE2\x96\xA0\xE2\x96\xA0"
       "b"},
      {"\xFD\xFF\xA0", true, "\xFD\xFF\xA0"},  // only the marker changes
      {std::string("\0\xFE", 2), true, std::string("\0\xE2\x96\xA0", 4)},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    char shown[64];
    size_t length = ConsoleShowBytes(c.bytes.data(), c.bytes.size(), c.utf8, shown);
    EXPECT_EQ(std::string(shown, length), c.shown) << c.bytes << " utf8 " << c.utf8;
  }
}

}  // namespace
