// Calls into sound drivers, the player's side: a far call into a loaded
// driver image, the interrupt vectors with software interrupts through
// them, and the status a driver writes from the background. The host's
// side (binding hosted drivers) is platform/driver_host.h.
//
// On Linux no driver code is ever executed: a far call to a loaded image
// that identifies itself goes to the hosted driver bound for such images,
// and a hosted interrupt driver is installed at a vector whose handler
// segment carries its signature. The identification and the signature are
// the drivers' own (drivers/*/..._interface.h); the binding only copies and
// compares them. The fake used by the tests lets them install handlers and
// vectors of their own.
#pragma once

#include <stdint.h>

#include "platform/far_address.h"

// The registers of one driver call, each 16 bits.
struct DriverCallRecord {
  uint16_t ax, bx, cx, dx, bp, si, di, ds, es, flags;
};

// Far call to the driver image whose first byte is at entry, with the
// registers loaded from and stored back into the record.
void FarCallDriver(FarAddress entry, DriverCallRecord* registers);

// Get interrupt vector (INT 21h function 35h).
FarAddress GetInterruptVector(uint8_t vector);

// Software interrupt through vector with the registers of the record; all
// registers and the flags are stored back. A vector with nothing behind it
// leaves the record unchanged.
void CallInterrupt(uint8_t vector, DriverCallRecord* registers);

// The status word or byte a driver writes from the background, read afresh:
// one atomic load on a threaded host, a plain memory read under DOS. The
// hosted drivers write them with atomic stores.
uint16_t ReadDriverStatusWord(const uint16_t* word);
uint8_t ReadDriverStatusByte(const uint8_t* byte);
