// The BIOS day tick counter, read straight from 0040:006C with interrupts
// off so the timer cannot change it halfway. INT 1Ah is not used: it
// would clear the midnight flag that DOS needs to move its date on.
#include "platform/bios_services.h"

int32_t ReadDayTicks() {
  uint32_t ticks;
  asm volatile(
      "pushw %%es\n\tmovw $0x40, %%ax\n\tmovw %%ax, %%es\n\t"
      "pushfw\n\tcli\n\tmovl %%es:0x6c, %0\n\tpopfw\n\tpopw %%es"
      : "=r"(ticks)
      :
      : "eax", "cc");
  // The BIOS sets the counter back to 0 when it reaches a day's ticks; one
  // that lets it run on past midnight (DOSBox 0.74 does) is read modulo a
  // day, so the count still starts again at 0.
  return static_cast<int32_t>(ticks % static_cast<uint32_t>(kDayTicksPerDay));
}

int32_t ReadDayTicksAwaiting(int32_t) {
  return ReadDayTicks();
}
