// The hosted voice driver: what answers far calls to the voice driver image,
// through the interface of voice_driver_interface.h.
#pragma once

#include "platform/driver_call.h"

void HostedVoiceDriverCall(DriverCallRecord* registers);
