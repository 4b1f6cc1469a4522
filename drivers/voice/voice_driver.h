// The hosted voice driver: what answers far calls to the voice driver image,
// through the interface of voice_driver_interface.h.
#pragma once

#include "platform/driver_call.h"

void HostedVoiceDriverCall(DriverCallRecord* registers);

// Binds the hosted voice driver to every loaded image that identifies as a
// voice driver, and has its sound finished when the program ends.
void StartHostedVoiceDriver();
