// The day tick counter: the time of day in ticks of 1675/92 a second,
// advanced by elapsed time and back to 0 at 1573040.
#include "platform/linux/day_ticks.h"

#include <gtest/gtest.h>

#include "platform/bios.h"

namespace {

constexpr int64_t kSecond = 1000000000;

TEST(DayTicksTest, TimeOfDayAndElapsedTimeToTicks) {
  struct Case {
    int64_t start_ns_of_day;
    int64_t elapsed_ns;
    int32_t ticks;
  };
  const Case cases[] = {
      {0, 0, 0},
      {54000000, 0, 0},  // the first tick takes 54.9 ms
      {55000000, 0, 1},
      {0, kSecond, 18},  // 18.2 ticks: whole ticks only
      {92 * kSecond, 0, 1675},
      {90 * kSecond, 2 * kSecond, 1675},  // start and elapsed add up
      {0, 255 * kSecond, 4642},
      {12 * 3600 * kSecond, 0, 786521},     // noon
      {86399 * kSecond, 0, 1573025},        // the last second of the day
      {86399 * kSecond, kSecond, 3},        // past 1573040: back to 0 and on
      {86399 * kSecond + 810000000, 0, 0},  // 1573040 ticks exactly
      {0, 2 * 86400 * kSecond, 6},          // two days on
      {0, 100LL * 86400 * kSecond, 347},    // far beyond 64-bit products
      {5 * kSecond, -kSecond, 91},          // a clock never runs back
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayTicksAt(c.start_ns_of_day, c.elapsed_ns), c.ticks)
        << c.start_ns_of_day << " + " << c.elapsed_ns;
  }
}

TEST(DayTicksTest, ReadingsStayInTheCountersRange) {
  DayTicksStart();
  const int32_t first = ReadDayTicks();
  const int32_t second = ReadDayTicks();
  EXPECT_GE(first, 0);
  EXPECT_LT(second, 1573040);
  EXPECT_TRUE(second >= first || second < 20) << first << " then " << second;  // or midnight
}

}  // namespace
