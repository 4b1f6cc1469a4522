// Calls into sound drivers, the host's side: binding the hosted drivers
// that stand behind a loaded image or an interrupt vector on a flat host,
// and the signal a hosted driver gives when it has changed its status. The
// player's side is platform/driver_call.h.
#pragma once

#include <stdint.h>

#include "platform/driver_call.h"

// What stands behind a driver entry or an interrupt handler on a flat host.
typedef void (*HostedDriverHandler)(DriverCallRecord* registers);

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

// A hosted driver calls this right after it has written its status word or
// byte, from whatever thread it runs on. It wakes a program that idles in
// its key-waiting test, so the change is seen at once rather than at the
// end of an idle period. Without a listener it does nothing.
void SignalDriverStatusChange();
// The platform's listener (async-signal-safe and non-blocking), or nullptr.
void SetDriverStatusChangeListener(void (*listener)());

// A hosted driver brackets a wait on the program's thread that the
// program's end must not stand behind (a sound device being opened, each
// step bounded but long): a signal that ends the program during it ends
// the process at once. Begin answers false when such a signal already
// waits: the driver then gives the wait up, and the program acts on the
// signal at its next call of the console. Without listeners Begin answers
// true and both do nothing.
bool DriverWaitBegin();
void DriverWaitEnd();
void SetDriverWaitListeners(bool (*begin)(), void (*end)());
