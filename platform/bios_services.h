// The BIOS day tick counter (0040:006C): timer interrupts since midnight,
// 1675/92 a second, back to 0 when it would reach 1573040.
#pragma once

#include <stdint.h>

// The input clock of the PC's interval timer. The BIOS divides it by 65536
// for its tick, which counts as 1675/92 (about 18.2) ticks a second; a
// program that reprograms the timer divides it by a divisor of its own.
enum : uint32_t { kPitInputClockHz = 1193180 };
enum : int32_t {
  kDayTicksPerSecondNumerator = 1675,
  kDayTicksPerSecondDenominator = 92,
  kDayTicksPerDay = 1573040,
};

// One consistent reading of the counter, 0 to 1573039.
int32_t ReadDayTicks();
// The same reading, by a program that waits for the counter to pass
// end_tick (a deadline): a host whose key-waiting test idles may then
// sleep until that tick rather than wake at every one. DOS and the test
// platform read the counter as ReadDayTicks does.
int32_t ReadDayTicksAwaiting(int32_t end_tick);

// Ticks from the reading start to the reading now, across one midnight.
inline int32_t DayTicksBetween(int32_t start, int32_t now) {
  return now >= start ? now - start : now + kDayTicksPerDay - start;
}
