// The call interface of the resident FM music driver, as the player calls
// it and every driver of ours (hosted or DOS) answers it.
//
// The driver sits behind one of the interrupt vectors 80h to BFh; its
// handler's segment carries the signature "FMDRV" at offset 103h. A call is
// a software interrupt through that vector with BX the function number, far
// addresses in DX:AX and the answer in AX.
//
//   1 status byte at DX:AX: 0 now, then FFh while music plays, a marker's
//     value when the music sets one (never 0), 0 when it has ended; the
//     old address comes back in DX:AX
//   2 instruments: CX records of 16 bytes at DX:AX (0 = the built-in set)
//   4 clock divisor in AX: the timer's input clock over AX gives the
//     music's ticks per second (formats/cmf.h)
//   6 play the music at DX:AX; AX 0 when it started
//   8 reset: silence at once, stop, defaults back; AX 0 when ready
// Other functions answer FFFFh.
#pragma once

#include <stdint.h>

namespace fm_driver {

enum Function : uint16_t {
  kSetStatusByte = 1,
  kSetInstruments = 2,
  kSetClockRate = 4,
  kPlayMusic = 6,
  kReset = 8,
};

// Answers in AX: done, and the refusals of our drivers.
enum Answer : uint16_t {
  kOk = 0,
  kFailed = 1,               // reset, play: no sound output
  kAlreadyPlaying = 0xFFFE,  // play: music is playing
  kNoMusic = 0xFFFF,         // play: nothing readable at the address
  kUnknownFunction = 0xFFFF,
};

// Function 2 takes at most this many instrument records.
enum : uint16_t { kMaxInstruments = 128 };

// Where the driver is looked for.
enum : uint8_t { kFirstVector = 0x80, kLastVector = 0xBF };
enum : uint16_t { kSignatureOffset = 0x103, kSignatureBytes = 5 };
inline constexpr char kSignature[kSignatureBytes + 1] = "FMDRV";

}  // namespace fm_driver
