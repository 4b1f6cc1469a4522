// INT 21h through a register record, with critical errors mapped to the
// codes the players expect (150 plus the DOS critical-error code).
#include "platform/dos/real_mode.h"
#include "platform/dos_services.h"

DriverCallRecord DosRegisters(uint16_t ax) {
  DriverCallRecord registers = {};
  registers.ax = ax;
  registers.ds = DataSegment();
  registers.es = registers.ds;
  return registers;
}

uint16_t DosCall(DriverCallRecord* registers) {
  kor_take_critical_error();
  kor_call_interrupt(0x21, registers);
  const uint16_t critical = kor_take_critical_error();
  if ((registers->flags & kFlagCarry) == 0) return kDosOk;
  if (critical != kNoCriticalError) return static_cast<uint16_t>(kDosCriticalErrorBase + critical);
  return registers->ax;
}
