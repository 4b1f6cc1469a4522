// What the rest of the Linux platform needs of its BIOS (bios.cpp): the day
// tick counter's rules and the clock behind it. The counter is the local
// time of day when the program started, converted to ticks, then advanced
// by the monotonic clock, so setting the wall clock while a page runs
// moves nothing.
#pragma once

#include <stdint.h>

// The counter reading elapsed_ns after a start at start_ns_of_day
// nanoseconds past local midnight: whole ticks at 1675/92 a second since
// midnight, back to 0 each time it reaches 1573040. Pure.
int32_t DayTicksAt(int64_t start_ns_of_day, int64_t elapsed_ns);

// Takes the starting point (the local time of day and the monotonic clock,
// read together). ReadDayTicks takes it by itself on first use.
void DayTicksStart();

// Nanoseconds from ns_of_day (nanoseconds past local midnight, the same
// count DayTicksAt adds up) to the next change of the counter. Pure.
int64_t NanosecondsToNextTickAt(int64_t ns_of_day);
// Nanoseconds from ns_of_day to the moment the counter has moved on by
// ticks_ahead (1: its next change). Pure.
int64_t NanosecondsToTicksAheadAt(int64_t ns_of_day, int32_t ticks_ahead);
// The same for now: how long a wait may last without missing a tick.
int64_t NanosecondsToNextTick();

// How long the key-waiting test may idle without missing what the program
// looks at on the counter, from the readings since the last call: until
// the earliest tick a deadline awaits (ReadDayTicksAwaiting, 0 when it
// has already passed) when all the readings were of deadlines; until the
// next change of the counter when the program read it otherwise; a second
// when it did not read it at all. Starts the next count.
int64_t NanosecondsToAwaitedTick();

// The monotonic clock the counter advances by, in nanoseconds.
int64_t MonotonicNs();
