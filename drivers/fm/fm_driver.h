// The hosted FM music driver: what answers the software interrupt of the
// resident FM driver, through the interface of fm_driver_interface.h. AX 0
// from reset means the audio output is open (it is opened there); play
// refuses with kFailed when there is no audio output. The music plays from
// the audio output's thread; calls come from the program's thread.
#pragma once

#include "platform/driver_call.h"

void HostedFmDriverCall(DriverCallRecord* registers);

// Installs the hosted FM driver at the first vector the player scans, behind
// the resident driver's signature, and has its sound finished when the
// program ends.
void StartHostedFmDriver();
