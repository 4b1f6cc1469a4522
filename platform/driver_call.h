// Calls into sound drivers: a far call into a loaded driver image, and the
// interrupt vectors with software interrupts through them.
//
// On Linux no driver code is ever executed: a far call to an identified
// voice driver image ("CT-VOICE" at offset 3) goes to the hosted voice
// driver, and the hosted FM driver is installed at one interrupt vector
// whose handler segment carries the resident driver's signature. The fake
// used by the tests lets them install handlers and vectors of their own.
#pragma once

#include <stdint.h>

#include "platform/far_address.h"

// The registers of one driver call, each 16 bits.
struct DriverCallRecord {
  uint16_t ax, bx, cx, dx, bp, si, di, ds, es, flags;
};

// What stands behind a driver entry or an interrupt handler on a flat host.
typedef void (*HostedDriverHandler)(DriverCallRecord* registers);

// Far call to the driver image whose first byte is at entry, with the
// registers loaded from and stored back into the record.
void FarCallDriver(FarAddress entry, DriverCallRecord* registers);

// Get interrupt vector (INT 21h function 35h).
FarAddress GetInterruptVector(uint8_t vector);

// Software interrupt through vector with the registers of the record; all
// registers and the flags are stored back. A vector with nothing behind it
// leaves the record unchanged.
void CallInterrupt(uint8_t vector, DriverCallRecord* registers);

// --- Binding the hosted drivers ------------------------------------------------
// The handler that answers far calls to an identified voice driver image.
void BindHostedVoiceDriver(HostedDriverHandler handler);
// Installs handler at vector, behind a handler segment whose bytes from
// offset 0x103 hold signature (copied; at most 16 bytes).
void BindHostedInterruptDriver(uint8_t vector, const char* signature, HostedDriverHandler handler);

// The status word or byte a driver writes from the background, read afresh:
// one atomic load on a threaded host, a plain memory read under DOS. The
// hosted drivers write them with atomic stores.
uint16_t ReadDriverStatusWord(const uint16_t* word);
uint8_t ReadDriverStatusByte(const uint8_t* byte);

// A hosted driver calls this right after it has written its status word or
// byte, from whatever thread it runs on. It wakes a program that idles in
// its key-waiting test, so the change is seen at once rather than at the
// end of an idle period. Without a listener it does nothing.
void SignalDriverStatusChange();
// The platform's listener (async-signal-safe and non-blocking), or nullptr.
void SetDriverStatusChangeListener(void (*listener)());
