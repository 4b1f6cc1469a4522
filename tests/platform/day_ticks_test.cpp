// The day tick counter: the time of day in ticks of 1675/92 a second,
// advanced by elapsed time and back to 0 at 1573040.
#include <gtest/gtest.h>

#include "platform/bios_services.h"
#include "platform/linux/linux_bios.h"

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

// The key-waiting test idles until the counter's next change: the answer
// must land exactly on it, never early (a deadline would be tested in vain)
// and never late (a passed deadline would be seen late).
TEST(DayTicksTest, NextChangeLandsExactlyOnTheNextTick) {
  constexpr int64_t kSecond = 1000000000LL;
  const int64_t points[] = {0,
                            1,
                            54925373,
                            54925374,
                            kSecond,
                            92 * kSecond - 1,
                            92 * kSecond,
                            12 * 3600 * kSecond + 123456789,
                            86399 * kSecond + 809999999};
  for (int64_t now : points) {
    const int64_t wait = NanosecondsToNextTickAt(now);
    ASSERT_GT(wait, 0) << now;
    EXPECT_LE(wait, 54925374) << now;  // one tick is 54.93 ms
    EXPECT_EQ(DayTicksAt(now + wait - 1, 0), DayTicksAt(now, 0)) << now;
    EXPECT_NE(DayTicksAt(now + wait, 0), DayTicksAt(now, 0)) << now;
  }
}

// A page that waits for its deadline idles until the counter has moved on
// by that many ticks: exactly then, never a nanosecond early, never late,
// across midnight too.
TEST(DayTicksTest, AWaitSeveralTicksAheadLandsExactlyOnThatTick) {
  constexpr int64_t kSecond = 1000000000LL;
  const int64_t points[] = {0, 54925374, 12 * 3600 * kSecond + 123456789,
                            86399 * kSecond + 809999999};
  const int32_t aheads[] = {1, 2, 18, 182, 1573039};
  for (int64_t now : points) {
    for (int32_t ahead : aheads) {
      const int64_t wait = NanosecondsToTicksAheadAt(now, ahead);
      const int32_t start = DayTicksAt(now, 0);
      EXPECT_EQ(DayTicksBetween(start, DayTicksAt(now, wait - 1)), ahead - 1)
          << now << " " << ahead;
      EXPECT_EQ(DayTicksBetween(start, DayTicksAt(now, wait)), ahead) << now << " " << ahead;
    }
    EXPECT_EQ(NanosecondsToTicksAheadAt(now, 1), NanosecondsToNextTickAt(now)) << now;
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
