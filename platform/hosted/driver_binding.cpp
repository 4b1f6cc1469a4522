// How the programs reach their sound drivers on a flat host. No driver code
// is executed: a far call to a loaded voice driver image goes to the bound
// hosted voice driver once the image identifies itself (the identification
// it was bound with), and a software interrupt goes to the handler bound at
// that vector. The interrupt vector table is the program's own; a hosted
// interrupt driver sits behind a small stub segment that carries the resident
// driver's signature, so the programs find it by scanning the vectors exactly
// as under DOS.
#include <string.h>

#include "platform/driver_host.h"
#include "platform/far_memory.h"
#include "platform/hosted/driver_binding_internal.h"

namespace {

HostedDriverHandler voice_handler = nullptr;
uint16_t voice_id_offset = 0;
char voice_id[kDriverSignatureMaxBytes + 1];
FarAddress vectors[256];
HostedDriverHandler interrupt_handlers[256];
alignas(16) uint8_t stubs[256][kDriverStubBytes];

bool ImageIdentifiesAsVoiceDriver(FarAddress entry) {
  const size_t id_bytes = strlen(voice_id);
  if (FarBytesAvailable(entry) < voice_id_offset + id_bytes) return false;
  const uint8_t* image = static_cast<const uint8_t*>(FarPointer(entry));
  return image != nullptr && memcmp(image + voice_id_offset, voice_id, id_bytes) == 0;
}

}  // namespace

void FarCallDriver(FarAddress entry, DriverCallRecord* registers) {
  if (voice_handler != nullptr && ImageIdentifiesAsVoiceDriver(entry)) {
    voice_handler(registers);
    return;
  }
  registers->ax = 0xFFFF;
}

FarAddress GetInterruptVector(uint8_t vector) {
  return vectors[vector];
}

void CallInterrupt(uint8_t vector, DriverCallRecord* registers) {
  if (interrupt_handlers[vector] != nullptr) interrupt_handlers[vector](registers);
}

void BindHostedVoiceDriver(uint16_t id_offset, const char* id, HostedDriverHandler handler) {
  voice_handler = handler;
  voice_id_offset = id_offset;
  memset(voice_id, 0, sizeof(voice_id));
  if (id != nullptr) memcpy(voice_id, id, strnlen(id, kDriverSignatureMaxBytes));
}

void BindHostedInterruptDriver(uint8_t vector, uint16_t signature_offset, const char* signature,
                               HostedDriverHandler handler) {
  uint8_t* stub = stubs[vector];
  memset(stub, 0, kDriverStubBytes);
  if (signature != nullptr && signature_offset < kHostedStubSignatureEnd) {
    memcpy(stub + signature_offset, signature, strnlen(signature, kDriverSignatureMaxBytes));
  }
  vectors[vector] = FarAddressOf(stub, kDriverStubBytes);
  interrupt_handlers[vector] = handler;
}

uint16_t ReadDriverStatusWord(const uint16_t* word) {
  return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

uint8_t ReadDriverStatusByte(const uint8_t* byte) {
  return __atomic_load_n(byte, __ATOMIC_ACQUIRE);
}

namespace {
void (*status_change_listener)() = nullptr;
}  // namespace

void SignalDriverStatusChange() {
  void (*listener)() = __atomic_load_n(&status_change_listener, __ATOMIC_ACQUIRE);
  if (listener != nullptr) listener();
}

void SetDriverStatusChangeListener(void (*listener)()) {
  __atomic_store_n(&status_change_listener, listener, __ATOMIC_RELEASE);
}

void DriverBindingReset() {
  voice_handler = nullptr;
  for (int i = 0; i < 256; ++i) {
    vectors[i] = FarAddress{0, 0};
    interrupt_handlers[i] = nullptr;
  }
}

void DriverBindingSetVector(uint8_t vector, FarAddress address) {
  vectors[vector] = address;
  interrupt_handlers[vector] = nullptr;
}
