// The BIOS on Linux: the day tick counter (platform/bios_services.h), and
// the pure rules and the clock behind it that the rest of the Linux
// platform uses (linux_bios.h).
#include <time.h>

#include "platform/bios_services.h"
#include "platform/linux/linux_bios.h"

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;
// The idle of a program that did not look at the counter at all: what it
// waits for (a key, a signal, a driver's status) wakes it anyway; the
// bound keeps a poll a poll.
constexpr int64_t kUnwatchedIdleNs = kNanosecondsPerSecond;

struct DayTicksOrigin {
  bool started;
  int64_t start_ns_of_day;
  int64_t start_monotonic_ns;
};
DayTicksOrigin Origin;

// What the program read of the counter since the key-waiting test last
// idled (NanosecondsToAwaitedTick).
struct CounterReadings {
  bool plain;            // a reading that awaits no deadline
  bool awaiting;         // a deadline's reading
  int32_t awaited_tick;  // the earliest tick at which a deadline has passed
  int32_t read_at;       // the counter at that reading
};
CounterReadings Readings;

int32_t ReadCounter() {
  if (!Origin.started) DayTicksStart();
  return DayTicksAt(Origin.start_ns_of_day, MonotonicNs() - Origin.start_monotonic_ns);
}

int64_t NowNsOfDay() {
  if (!Origin.started) DayTicksStart();
  return Origin.start_ns_of_day + MonotonicNs() - Origin.start_monotonic_ns;
}

}  // namespace

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

int32_t DayTicksAt(int64_t start_ns_of_day, int64_t elapsed_ns) {
  if (start_ns_of_day < 0) start_ns_of_day = 0;
  if (elapsed_ns < 0) elapsed_ns = 0;
  // 128 bits: ns times 1675 outgrows 64 bits after about two months.
  unsigned __int128 ns =
      static_cast<unsigned __int128>(start_ns_of_day) + static_cast<unsigned __int128>(elapsed_ns);
  unsigned __int128 ticks =
      ns * kDayTicksPerSecondNumerator /
      (static_cast<unsigned __int128>(kDayTicksPerSecondDenominator) * kNanosecondsPerSecond);
  return static_cast<int32_t>(ticks % kDayTicksPerDay);
}

void DayTicksStart() {
  timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  Origin.start_monotonic_ns = MonotonicNs();
  tm local;
  time_t seconds = wall.tv_sec;
  int64_t seconds_of_day = 0;
  if (localtime_r(&seconds, &local) != nullptr) {
    int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
    seconds_of_day = local.tm_hour * 3600 + local.tm_min * 60 + second;
  }
  Origin.start_ns_of_day = seconds_of_day * kNanosecondsPerSecond + wall.tv_nsec;
  Origin.started = true;
}

int32_t ReadDayTicks() {
  Readings.plain = true;
  return ReadCounter();
}

int32_t ReadDayTicksAwaiting(int32_t end_tick) {
  const int32_t now = ReadCounter();
  // A deadline ending at end_tick has passed once the counter reads more.
  const int32_t passed_tick = end_tick + 1 >= kDayTicksPerDay ? 0 : end_tick + 1;
  if (!Readings.awaiting || DayTicksBetween(now, passed_tick) <
                                DayTicksBetween(Readings.read_at, Readings.awaited_tick)) {
    Readings.awaited_tick = passed_tick;
    Readings.read_at = now;
  }
  Readings.awaiting = true;
  return now;
}

int64_t NanosecondsToNextTickAt(int64_t ns_of_day) {
  return NanosecondsToTicksAheadAt(ns_of_day, 1);
}

int64_t NanosecondsToTicksAheadAt(int64_t ns_of_day, int32_t ticks_ahead) {
  if (ns_of_day < 0) ns_of_day = 0;
  if (ticks_ahead < 1) ticks_ahead = 1;
  const unsigned __int128 per_tick_scaled =
      static_cast<unsigned __int128>(kDayTicksPerSecondDenominator) * kNanosecondsPerSecond;
  const unsigned __int128 ns = static_cast<unsigned __int128>(ns_of_day);
  const unsigned __int128 next_tick =
      ns * kDayTicksPerSecondNumerator / per_tick_scaled + static_cast<uint32_t>(ticks_ahead);
  // The first nanosecond at which the count reads next_tick.
  const unsigned __int128 boundary =
      (next_tick * per_tick_scaled + kDayTicksPerSecondNumerator - 1) / kDayTicksPerSecondNumerator;
  return static_cast<int64_t>(boundary - ns);
}

int64_t NanosecondsToNextTick() {
  return NanosecondsToNextTickAt(NowNsOfDay());
}

int64_t NanosecondsToAwaitedTick() {
  const CounterReadings readings = Readings;
  Readings = CounterReadings{};
  if (readings.plain) return NanosecondsToNextTick();
  if (!readings.awaiting) return kUnwatchedIdleNs;
  const int64_t ns_of_day = NowNsOfDay();
  // Counted from the counter now, which may already have moved on since
  // the reading; a deadline already passed is looked at without a wait.
  const int32_t now = DayTicksAt(ns_of_day, 0);
  const int32_t ahead = DayTicksBetween(now, readings.awaited_tick);
  const int32_t since_reading = DayTicksBetween(readings.read_at, now);
  if (ahead == 0 || since_reading > DayTicksBetween(readings.read_at, readings.awaited_tick)) {
    return 0;
  }
  return NanosecondsToTicksAheadAt(ns_of_day, ahead);
}
