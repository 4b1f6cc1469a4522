// Calls into the sound drivers on DOS: a far call into the loaded image,
// the vectors and software interrupts through them. A driver writes its
// status from its interrupt handler into the program's memory, where a
// plain read sees it; there is nothing to wake, so the change signal is
// not needed.
#include "platform/driver_call.h"

#include "platform/dos/real_mode.h"

void FarCallDriver(FarAddress entry, DriverCallRecord* registers) {
  kor_call_far(entry.segment, entry.offset, registers);
}

FarAddress GetInterruptVector(uint8_t vector) {
  DriverCallRecord r = DosRegisters(static_cast<uint16_t>(0x3500 | vector));
  DosCall(&r);
  return FarAddress{r.es, r.bx};
}

void CallInterrupt(uint8_t vector, DriverCallRecord* registers) {
  kor_call_interrupt(vector, registers);
}

uint16_t ReadDriverStatusWord(const uint16_t* word) {
  return *static_cast<const volatile uint16_t*>(word);
}

uint8_t ReadDriverStatusByte(const uint8_t* byte) {
  return *static_cast<const volatile uint8_t*>(byte);
}

void SignalDriverStatusChange() {}

void SetDriverStatusChangeListener(void (*)()) {}
