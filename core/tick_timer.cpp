// Page deadlines on the BIOS day counter. Seconds become ticks at 1675/92 a
// second (the PC timer's 1193180 Hz / 65536), truncated; a deadline is at
// most one day; the counter's return to 0 at midnight is taken into account
// once. All arithmetic is signed 32-bit as the counter is; the sums wrap
// instead of overflowing.
#include "core/tick_timer.h"

#include "platform/bios_services.h"

namespace {

int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

int32_t SecondsToTicks(int32_t seconds) {
  int32_t product = static_cast<int32_t>(static_cast<uint32_t>(seconds) *
                                         static_cast<uint32_t>(kDayTicksPerSecondNumerator));
  return product / kDayTicksPerSecondDenominator;
}

void StartDeadlineTicks(TickDeadline* deadline, int32_t ticks) {
  if (ticks > kDayTicksPerDay) ticks = kDayTicksPerDay;
  deadline->StartTick = ReadDayTicks();
  deadline->EndTick = WrappingAdd(deadline->StartTick, ticks);
}

void StartDeadline(TickDeadline* deadline, int32_t seconds) {
  StartDeadlineTicks(deadline, SecondsToTicks(seconds));
}

bool DeadlinePassedAt(TickDeadline deadline, int32_t now_ticks) {
  if (now_ticks > deadline.EndTick) return true;
  if (now_ticks >= deadline.StartTick) return false;
  // The counter stands below the start: midnight has passed since.
  return WrappingAdd(now_ticks, kDayTicksPerDay) > deadline.EndTick;
}

bool DeadlinePassed(TickDeadline deadline) {
  return DeadlinePassedAt(deadline, ReadDayTicksAwaiting(deadline.EndTick));
}
