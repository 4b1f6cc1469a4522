// The BIOS day tick counter, read straight from 0040:006C with interrupts
// off so the timer cannot change it halfway. INT 1Ah is not used: it
// would clear the midnight flag that DOS needs to move its date on.
#include "platform/bios.h"

int32_t ReadDayTicks() {
  uint32_t ticks;
  asm volatile(
      "pushw %%es\n\tmovw $0x40, %%ax\n\tmovw %%ax, %%es\n\t"
      "pushfw\n\tcli\n\tmovl %%es:0x6c, %0\n\tpopfw\n\tpopw %%es"
      : "=r"(ticks)
      :
      : "eax", "cc");
  // Between the timer's step to 1573040 and the BIOS's own reset to 0 the
  // counter never shows outside an interrupt; should it, it is midnight.
  return ticks >= 1573040u ? 0 : static_cast<int32_t>(ticks);
}
