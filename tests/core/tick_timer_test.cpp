#include "core/tick_timer.h"

#include "tests/core/core_test_fixture.h"

TEST(SecondsToTicks, MultipliesBy1675AndTruncatesTheDivisionBy92) {
  struct Case {
    int32_t seconds;
    int32_t ticks;
  };
  const Case cases[] = {
      {0, 0},
      {1, 18},
      {2, 36},
      {5, 91},
      {10, 182},
      {30, 546},
      {60, 1092},
      {92, 1675},
      {255, 4642},
      {-1, -18},
      {-92, -1675},
      {1282000, 23340760},   // the product still fits in 31 bits
      {1282194, -23340134},  // the product wraps in 32 bits
  };
  for (const Case& c : cases) EXPECT_EQ(SecondsToTicks(c.seconds), c.ticks) << c.seconds;
}

TEST(DeadlinePassedAt, DecidesByTheCounterWithOneReturnToZero) {
  struct Case {
    int32_t start, end, now;
    bool passed;
  };
  const Case cases[] = {
      {1000, 1018, 1000, false},
      {1000, 1018, 1018, false},  // at EndTick itself: not yet
      {1000, 1018, 1019, true},
      {1573000, 1573100, 1573039, false},  // runs past midnight
      {1573000, 1573100, 0, false},
      {1573000, 1573100, 60, false},  // 60 + 1573040 = EndTick
      {1573000, 1573100, 61, true},
      {1572000, 1572100, 10, true},    // ended before midnight, tested after
      {500000, 501000, 100000, true},  // a backward step counts as midnight
      {700, 700, 700, false},          // zero ticks: passes once the counter moves
      {700, 700, 701, true},
      {5, 5 + kDayTicksPerDay, 4, false},  // a whole day never passes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeadlinePassedAt(TickDeadline{c.start, c.end}, c.now), c.passed)
        << c.start << ".." << c.end << " at " << c.now;
  }
}

using TickTimerTest = FakeMachineTest;

TEST_F(TickTimerTest, StartDeadlineCountsFromTheCounterReading) {
  FakeSetDayTicks(1000);
  TickDeadline deadline;
  StartDeadline(&deadline, 1);
  EXPECT_EQ(deadline.StartTick, 1000);
  EXPECT_EQ(deadline.EndTick, 1018);

  FakeSetDayTicks(1018);
  EXPECT_FALSE(DeadlinePassed(deadline));
  FakeSetDayTicks(1019);
  EXPECT_TRUE(DeadlinePassed(deadline));
}

TEST_F(TickTimerTest, ADeadlineIsAtMostOneDay) {
  FakeSetDayTicks(1573000);
  TickDeadline deadline;
  StartDeadlineTicks(&deadline, kDayTicksPerDay + 1);
  EXPECT_EQ(deadline.EndTick, 1573000 + kDayTicksPerDay);
  StartDeadlineTicks(&deadline, kDayTicksPerDay);
  EXPECT_EQ(deadline.EndTick, 1573000 + kDayTicksPerDay);
}

TEST_F(TickTimerTest, APageAcrossMidnightEndsAfterItsTicks) {
  FakeSetDayTicks(kDayTicksPerDay - 100);
  FakeSetTicksPerReading(1);
  TickDeadline deadline;
  StartDeadline(&deadline, 10);  // 182 ticks
  int readings = 0;
  while (!DeadlinePassed(deadline)) ++readings;
  // Readings at start + 1 .. start + 182 have not passed; start + 183 has.
  EXPECT_EQ(readings, 182);
}
