// Hooks of the driver binding for the platform fakes and tests.
#pragma once

#include <stdint.h>

#include "platform/driver_host.h"

// Size of the handler segment stub behind a hosted interrupt driver: room
// for a 16-byte signature that starts below kHostedStubSignatureEnd; and
// the longest identification or signature compared or copied.
enum : uint16_t {
  kDriverStubBytes = kHostedStubSignatureEnd + 16,
  kDriverSignatureMaxBytes = 16,
};

// Back to no drivers: every interrupt vector 0:0, no handlers, no voice
// driver. The stubs' far addresses are dropped with the far-memory map.
void DriverBindingReset();

// Points vector at any far address, with no handler behind it.
void DriverBindingSetVector(uint8_t vector, FarAddress address);
