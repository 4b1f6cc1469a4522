#include "core/page_clock.h"

#include <string>

#include "tests/core/core_test_fixture.h"

namespace {

// The errorlevel a key's answer ends the page with; kNoAnswer for none.
constexpr int kNoAnswer = -1;
int ErrorlevelOf(const SysopKey* answer) {
  return answer == nullptr ? kNoAnswer : answer->errorlevel;
}

TEST(SysopKeyFor, OnlyUpperCaseACAndSAnswerAPage) {
  struct Case {
    uint8_t key;
    int errorlevel;
  };
  // clang-format off
  const Case cases[] = {
      {'A', 1},
      {'C', 3},
      {'S', 2},
      {'a', kNoAnswer},  // upper-casing is the caller's
      {'B', kNoAnswer},
      {0, kNoAnswer},
      {3, kNoAnswer},
      {0x1B, kNoAnswer},
      {0x41 + 0x80, kNoAnswer},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(ErrorlevelOf(SysopKeyFor(c.key)), c.errorlevel) << int{c.key};
}

TEST(PageTimeOverAt, ALimitOfZeroNeverEndsThePage) {
  struct Case {
    uint8_t page_length_s;
    int32_t start, end, now;
    bool over;
  };
  const Case cases[] = {
      {30, 1000, 1546, 1546, false},    // at EndTick: not yet
      {30, 1000, 1546, 1547, true},     // one tick later
      {0, 1000, 1000, 1001, false},     // no limit: not even past EndTick
      {0, 1000, 1000, 999999, false},   // nor far past it
      {1, 1573030, 1573048, 8, false},  // across midnight, not yet
      {1, 1573030, 1573048, 9, true},   // across midnight, over
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageTimeOverAt(c.page_length_s, TickDeadline{c.start, c.end}, c.now), c.over)
        << int{c.page_length_s} << " " << c.now;
  }
}

// Keys as the console hands them over: lower case counts, an extended key
// goes whole (its scan code never answers), one key a call.
TEST_F(FakeMachineTest, TakeSysopKeyTakesOneKeyAndDropsExtendedKeysWhole) {
  struct Case {
    std::string keys;
    int errorlevel;
    size_t keys_left;
  };
  const Case cases[] = {
      {"", kNoAnswer, 0},
      {"c", 3, 0},
      {"sA", 2, 1},
      {std::string("\0\x1E", 2), kNoAnswer, 0},  // Alt-A: 0 and scan code 1Eh
      {std::string("\0A", 2), kNoAnswer, 0},     // a scan code that reads as 'A'
      {"xA", kNoAnswer, 1},
  };
  for (const Case& c : cases) {
    FakeReset();
    FakeTypeKeys(c.keys);
    EXPECT_EQ(ErrorlevelOf(TakeSysopKey()), c.errorlevel) << c.keys;
    EXPECT_EQ(FakeKeysLeft(), c.keys_left) << c.keys;
  }
}

}  // namespace
