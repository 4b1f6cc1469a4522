// The binding to the resident FM music driver: finding it among the
// interrupt vectors 80h to BFh by the "FMDRV" signature at offset 0x103 of
// the handler's segment, and the five driver functions the page player
// calls through that interrupt (BX = function number, far addresses in
// DX:AX, the result in AX).
#pragma once

#include <stdint.h>

#include "platform/driver_call.h"
#include "platform/far_address.h"

enum : uint8_t {
  kFmFirstVector = 0x80,
  kFmLastVector = 0xBF,
  kFmSignatureBytes = 5,
};

enum : uint16_t {
  kFmSignatureOffset = 0x103,
  kFmMaxInstruments = 128,
};

// Function numbers, loaded into BX.
enum : uint16_t {
  kFmFunctionSetStatusByte = 1,
  kFmFunctionSetInstruments = 2,
  kFmFunctionSetClockRate = 4,
  kFmFunctionPlayMusic = 6,
  kFmFunctionReset = 8,
};

// Input clock of the PC's interval timer; the driver's clock divisor is this
// over the music's ticks per second.
enum : uint32_t { kTimerInputClockHz = 1193180 };

// The interrupt at which the driver was found; 0 while unbound.
extern uint8_t FmDriverVector;

// Scans the vectors in ascending order; the first whose handler segment
// carries the signature is bound and reset. True when that reset answered 0.
bool FindFmDriver();

// Stops the music and silences the driver; the AX of the call.
uint16_t FmReset();
// Registers the byte the driver keeps nonzero while music plays.
void FmSetStatusByte(uint8_t* status_byte);
// Sets the driver clock to ticks_per_second. A rate without a 16-bit
// divisor (0 to 18) never reaches the driver; callers refuse it first.
void FmSetClockRate(uint16_t ticks_per_second);
// Hands the instrument table (count records) to the driver. A count above
// 128 prints "Error: Too many instruments" and ends with errorlevel 0.
void FmSetInstruments(FarAddress table, uint16_t count);
// Starts the music at music; true when the driver accepted it.
bool FmPlayMusic(FarAddress music);

// --- Decision rules ------------------------------------------------------------
// True when handler_segment holds the five signature bytes at 0x103 (an
// unmapped or too short segment never does).
bool FmSignatureInSegment(uint16_t handler_segment);
// The clock divisor for ticks_per_second; false when none fits 16 bits.
bool FmClockDivisor(uint16_t ticks_per_second, uint16_t* divisor);
inline bool FmInstrumentCountAccepted(uint16_t count) {
  return count <= kFmMaxInstruments;
}
// The unmarked line "Error: Too many instruments" and the end with 0.
[[noreturn]] void RefuseTooManyInstruments();
