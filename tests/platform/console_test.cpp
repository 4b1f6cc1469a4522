// How the console shows DOS bytes on a terminal: the marker byte 0xFE as a
// black square on a UTF-8 terminal, control bytes as harmless text, every
// other byte as it is.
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
      {std::string("\0\xFE", 2), true, "^@\xE2\x96\xA0"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    char shown[64];
    size_t length = ConsoleShowBytes(c.bytes.data(), c.bytes.size(), c.utf8, shown);
    EXPECT_EQ(std::string(shown, length), c.shown) << c.bytes << " utf8 " << c.utf8;
  }
}

// A file name is shown as a line of text: no byte of it may reach the
// terminal as a control that switches screens, clears them, sets the title
// or rings. The line's own CR LF pass, and so does text in any locale.
TEST(ConsoleBytesTest, ControlBytesOfANameAreShownAsText) {
  struct Case {
    std::string bytes;
    bool utf8;
    std::string shown;
  };
  const Case cases[] = {
      {"page\x1b[?1049h\x1b[2J\x1b]0;owned\a.voc\r\n", false,
       "page^[[?1049h^[[2J^[]0;owned^G.voc\r\n"},
      {"page\x1b[?1049h.voc", true, "page^[[?1049h.voc"},
      {"a\x01\x08\x09\x0b\x0c\x1f\x7f", false, "a^A^H^I^K^L^_^?"},
      {"\xc2\x9b"
       "2J \xc2\x80\xc2\x9f",
       true, "?2J ??"},  // C1 in UTF-8
      {"\xc2\x9b"
       "2J",
       false,
       "\xc2\x9b"
       "2J"},  // no C1 in Latin-1 text
      {"caf\xc3\xa9 \xc2\xa0\xc2\xbf \xe2\x82\xac", true,
       "caf\xc3\xa9 \xc2\xa0\xc2\xbf \xe2\x82\xac"},
      {"\xc2", true, "\xc2"},
  };
  for (const Case& c : cases) {
    char shown[128];
    size_t length = ConsoleShowBytes(c.bytes.data(), c.bytes.size(), c.utf8, shown);
    EXPECT_EQ(std::string(shown, length), c.shown) << c.bytes << " utf8 " << c.utf8;
  }
}

}  // namespace
