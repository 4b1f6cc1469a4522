// The hosted voice driver: what answers far calls to the voice driver image.
// BX holds the function number (1 base I/O, 2 IRQ, 3 init, 4 speaker,
// 5 status word at ES:DI, 6 output the block chain at ES:DI, 9 terminate);
// AX carries the word argument and the result.
#pragma once

#include "platform/driver_call.h"

void HostedVoiceDriverCall(DriverCallRecord* registers);
