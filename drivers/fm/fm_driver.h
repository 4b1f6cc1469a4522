// The hosted FM music driver: what answers the software interrupt of the
// resident FM driver. BX holds the function number (1 status byte at DX:AX,
// 2 instruments: CX records at DX:AX, 4 clock divisor in AX, 6 play the music
// at DX:AX, 8 reset); AX carries the result.
#pragma once

#include "platform/driver_call.h"

// The signature the resident driver carries at offset 0x103 of its segment.
#define kFmDriverSignature "FMDRV"

void HostedFmDriverCall(DriverCallRecord* registers);
