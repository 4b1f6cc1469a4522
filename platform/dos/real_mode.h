// The DOS platform's own helpers: the thunks and handlers of real_mode.asm,
// the segments the start-up found, and INT 21h through a register record.
#pragma once

#include <stdint.h>

#include "platform/driver_call.h"

extern "C" {
void kor_call_far(uint16_t segment, uint16_t offset, DriverCallRecord* record);
void kor_call_interrupt(uint8_t vector, DriverCallRecord* record);
void kor_install_handlers();
void kor_restore_handlers();
uint8_t kor_take_break();
uint16_t kor_take_critical_error();

// Set by the start-up code (crt0.asm).
extern uint16_t kor_psp_segment;
extern uint16_t kor_far_heap_segment;
extern uint16_t kor_far_heap_paragraphs;
}

enum : uint16_t { kFlagCarry = 0x0001, kFlagZero = 0x0040, kNoCriticalError = 0xFFFF };

// The data group: DS = ES = SS for the whole run.
inline uint16_t DataSegment() {
  uint16_t segment;
  asm volatile("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// The offset of a near object, as a register gets it.
inline uint16_t NearOffset(const void* object) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(object));
}

// A record with DS and ES on the data group and the rest 0.
DriverCallRecord DosRegisters(uint16_t ax);

// INT 21h with the record. Answers 0 when DOS cleared the carry, else the
// error code in AX, or 150 plus the critical-error code when the failure
// came through INT 24h.
uint16_t DosCall(DriverCallRecord* registers);
