// The BIOS day tick counter of the in-memory platform: set by the test, and
// advanced by a fixed step on every reading and by every delay.
#include "platform/bios_services.h"
#include "platform/fake/fake_state.h"

int32_t ReadDayTicks() {
  int32_t now = Fake().day_ticks;
  Fake().day_ticks = (now + Fake().ticks_per_reading) % kDayTicksPerDay;
  return now;
}

int32_t ReadDayTicksAwaiting(int32_t) {
  return ReadDayTicks();
}
