// Calls into sound drivers: a far call into a loaded driver image, and the
// interrupt vectors with software interrupts through them.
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
// The handler that answers far calls to a loaded voice driver image: one
// whose bytes from id_offset hold id (at most 16 bytes; the image must be
// mapped that far).
void BindHostedVoiceDriver(uint16_t id_offset, const char* id, HostedDriverHandler handler);
// Installs handler at vector, behind a handler segment whose bytes from
// signature_offset hold signature (copied; at most 16 bytes, and the offset
// below kHostedStubSignatureEnd).
void BindHostedInterruptDriver(uint8_t vector, uint16_t signature_offset, const char* signature,
                               HostedDriverHandler handler);
enum : uint16_t { kHostedStubSignatureEnd = 0x110 };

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
