// The binding to the resident FM music driver: finding it among the
// interrupt vectors 80h to BFh by the "FMDRV" signature at offset 0x103 of
// the handler's segment, and the five driver functions the page player
// calls through that interrupt (BX = function number, far addresses in
// DX:AX, the result in AX).
#pragma once

#include <stdint.h>

#include "drivers/fm/fm_driver_interface.h"
#include "formats/cmf.h"
#include "platform/driver_call.h"
#include "platform/far_address.h"

// The interrupt at which the driver was found; 0 while unbound.
extern uint8_t FmDriverVector;

// Scans the vectors in ascending order; the first whose handler segment
// carries the signature is bound and reset. True when that reset answered 0.
bool FindFmDriver();

// Stops the music and silences the driver; the AX of the call.
uint16_t FmReset();
// Registers the byte the driver keeps nonzero while music plays.
void FmSetStatusByte(uint8_t* status_byte);
// Sets the driver clock to ticks_per_second (the divisor of CmfClockDivisor).
// A rate without a 16-bit divisor (0 to 18) never reaches the driver;
// callers refuse it first.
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
inline bool FmInstrumentCountAccepted(uint16_t count) {
  return count <= fm_driver::kMaxInstruments;
}
// The unmarked line "Error: Too many instruments" and the end with 0.
[[noreturn]] void RefuseTooManyInstruments();

// Back to the values at program start (for the tests).
void ResetFmDriverBinding();
