// Page deadlines in ticks of the BIOS day counter (1675/92 a second, back to
// 0 at midnight after 1573040 ticks). The caller owns the TickDeadline.
#pragma once

#include <stdint.h>

#include "platform/bios_services.h"  // kDayTicksPerDay

struct TickDeadline {
  int32_t StartTick;
  int32_t EndTick;
};

int32_t SecondsToTicks(int32_t seconds);
void StartDeadlineTicks(TickDeadline* deadline, int32_t ticks);
void StartDeadline(TickDeadline* deadline, int32_t seconds);
bool DeadlinePassed(TickDeadline deadline);
// The decision of DeadlinePassed for a given counter reading (pure).
bool DeadlinePassedAt(TickDeadline deadline, int32_t now_ticks);
