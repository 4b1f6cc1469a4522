// The hosted FM music driver: what answers the software interrupt of the
// resident FM driver. BX holds the function number, AX carries the result:
//   1 status byte at DX:AX: cleared now, then 0xFF while music plays, a
//     marker's value when the music sets one (never 0), 0 when it has ended;
//     the old address comes back in DX:AX
//   2 instruments: CX records of 16 bytes at DX:AX (0 = the built-in set)
//   4 clock divisor in AX: 1193180 / AX ticks of the music per second
//   6 play the music at DX:AX; AX 0 = started, nonzero = nothing readable
//     there, no audio output, or music already playing
//   8 reset: silence at once, stop, defaults back; AX 0 when the audio
//     output is open (it is opened here), nonzero when there is no audio
// Other functions answer 0xFFFF. The music plays from the audio output's
// thread; calls come from the program's thread.
#pragma once

#include "platform/driver_call.h"

// The signature the resident driver carries at offset 0x103 of its segment.
#define kFmDriverSignature "FMDRV"

void HostedFmDriverCall(DriverCallRecord* registers);
