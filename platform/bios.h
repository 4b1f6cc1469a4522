// The BIOS day tick counter (0040:006C): timer interrupts since midnight,
// 1675/92 a second, back to 0 when it would reach 1573040.
#pragma once

#include <stdint.h>

// One consistent reading of the counter, 0 to 1573039.
int32_t ReadDayTicks();
