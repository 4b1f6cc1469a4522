// Calls into the resident FM driver. Every call starts from a cleared
// register record with BX set to the function number; the results that
// matter (reset, play) are preset to a refusal, so a vector that carries the
// signature but has nothing answering behind it counts as not there.
#include "cmfplay/fm_driver_binding.h"

#include "core/outcome.h"
#include "platform/far_access.h"

uint8_t FmDriverVector = 0;

namespace {

const uint16_t kNoAnswer = fm_driver::kUnknownFunction;

DriverCallRecord FmCallRecord(uint16_t function) {
  DriverCallRecord registers = {};
  registers.bx = function;
  return registers;
}

void PutFarAddress(DriverCallRecord* registers, FarAddress address) {
  registers->dx = address.segment;
  registers->ax = address.offset;
}

// Issues the driver's interrupt; never an interrupt below the driver range
// (an unbound binding calls nothing).
void CallFmDriver(DriverCallRecord* registers) {
  if (FmDriverVector < fm_driver::kFirstVector) return;
  CallInterrupt(FmDriverVector, registers);
}

}  // namespace

bool FmSignatureInSegment(uint16_t handler_segment) {
  const FarAddress signature = {handler_segment, fm_driver::kSignatureOffset};
  for (uint8_t i = 0; i < fm_driver::kSignatureBytes; ++i) {
    if (FarPeek8(FarAdvance(signature, i)) != static_cast<uint8_t>(fm_driver::kSignature[i]))
      return false;
  }
  return true;
}

bool FindFmDriver() {
  for (uint16_t vector = fm_driver::kFirstVector; vector <= fm_driver::kLastVector; ++vector) {
    FarAddress handler = GetInterruptVector(static_cast<uint8_t>(vector));
    if (!FmSignatureInSegment(handler.segment)) continue;
    FmDriverVector = static_cast<uint8_t>(vector);
    return FmReset() == 0;
  }
  return false;
}

uint16_t FmReset() {
  DriverCallRecord registers = FmCallRecord(fm_driver::kReset);
  registers.ax = kNoAnswer;
  CallFmDriver(&registers);
  return registers.ax;
}

void FmSetStatusByte(uint8_t* status_byte) {
  DriverCallRecord registers = FmCallRecord(fm_driver::kSetStatusByte);
  PutFarAddress(&registers, FarAddressOf(status_byte, 1));
  CallFmDriver(&registers);
}

void FmSetClockRate(uint16_t ticks_per_second) {
  uint16_t divisor = 0;
  if (!CmfClockDivisor(ticks_per_second, &divisor)) return;
  DriverCallRecord registers = FmCallRecord(fm_driver::kSetClockRate);
  registers.ax = divisor;
  CallFmDriver(&registers);
}

void RefuseTooManyInstruments() {
  PrintLine("Error: Too many instruments");
  EndProgram(kErrorlevelNoAnswer);
}

void FmSetInstruments(FarAddress table, uint16_t count) {
  if (!FmInstrumentCountAccepted(count)) RefuseTooManyInstruments();
  DriverCallRecord registers = FmCallRecord(fm_driver::kSetInstruments);
  registers.cx = count;
  PutFarAddress(&registers, table);
  CallFmDriver(&registers);
}

bool FmPlayMusic(FarAddress music) {
  DriverCallRecord registers = FmCallRecord(fm_driver::kPlayMusic);
  PutFarAddress(&registers, music);
  CallFmDriver(&registers);
  return registers.ax == 0;
}
