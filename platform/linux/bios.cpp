// The BIOS on Linux: the day tick counter (platform/bios_services.h), and
// the pure rules and the clock behind it that the rest of the Linux
// platform uses (linux_bios.h).
#include <time.h>

#include "platform/bios_services.h"
#include "platform/linux/linux_bios.h"

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

struct DayTicksOrigin {
  bool started;
  int64_t start_ns_of_day;
  int64_t start_monotonic_ns;
};
DayTicksOrigin Origin;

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
  if (!Origin.started) DayTicksStart();
  return DayTicksAt(Origin.start_ns_of_day, MonotonicNs() - Origin.start_monotonic_ns);
}

int64_t NanosecondsToNextTickAt(int64_t ns_of_day) {
  if (ns_of_day < 0) ns_of_day = 0;
  const unsigned __int128 per_tick_scaled =
      static_cast<unsigned __int128>(kDayTicksPerSecondDenominator) * kNanosecondsPerSecond;
  const unsigned __int128 ns = static_cast<unsigned __int128>(ns_of_day);
  const unsigned __int128 next_tick = ns * kDayTicksPerSecondNumerator / per_tick_scaled + 1;
  // The first nanosecond at which the count reads next_tick.
  const unsigned __int128 boundary =
      (next_tick * per_tick_scaled + kDayTicksPerSecondNumerator - 1) / kDayTicksPerSecondNumerator;
  return static_cast<int64_t>(boundary - ns);
}

int64_t NanosecondsToNextTick() {
  if (!Origin.started) DayTicksStart();
  return NanosecondsToNextTickAt(Origin.start_ns_of_day + MonotonicNs() -
                                 Origin.start_monotonic_ns);
}
