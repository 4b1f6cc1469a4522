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

HostedDriverHandler VoiceHandler = nullptr;
uint16_t VoiceIdOffset = 0;
char VoiceId[kDriverSignatureMaxBytes + 1];
FarAddress Vectors[256];
HostedDriverHandler InterruptHandlers[256];
alignas(16) uint8_t stubs[256][kDriverStubBytes];

bool ImageIdentifiesAsVoiceDriver(FarAddress entry) {
  const size_t id_bytes = strlen(VoiceId);
  if (FarBytesAvailable(entry) < VoiceIdOffset + id_bytes) return false;
  const uint8_t* image = static_cast<const uint8_t*>(FarPointer(entry));
  return image != nullptr && memcmp(image + VoiceIdOffset, VoiceId, id_bytes) == 0;
}

}  // namespace

void FarCallDriver(FarAddress entry, DriverCallRecord* registers) {
  if (VoiceHandler != nullptr && ImageIdentifiesAsVoiceDriver(entry)) {
    VoiceHandler(registers);
    return;
  }
  registers->ax = 0xFFFF;
}

FarAddress GetInterruptVector(uint8_t vector) {
  return Vectors[vector];
}

void CallInterrupt(uint8_t vector, DriverCallRecord* registers) {
  if (InterruptHandlers[vector] != nullptr) InterruptHandlers[vector](registers);
}

void BindHostedVoiceDriver(uint16_t id_offset, const char* id, HostedDriverHandler handler) {
  VoiceHandler = handler;
  VoiceIdOffset = id_offset;
  memset(VoiceId, 0, sizeof(VoiceId));
  if (id != nullptr) memcpy(VoiceId, id, strnlen(id, kDriverSignatureMaxBytes));
}

void BindHostedInterruptDriver(uint8_t vector, uint16_t signature_offset, const char* signature,
                               HostedDriverHandler handler) {
  uint8_t* stub = stubs[vector];
  memset(stub, 0, kDriverStubBytes);
  if (signature != nullptr && signature_offset < kHostedStubSignatureEnd) {
    memcpy(stub + signature_offset, signature, strnlen(signature, kDriverSignatureMaxBytes));
  }
  Vectors[vector] = FarAddressOf(stub, kDriverStubBytes);
  InterruptHandlers[vector] = handler;
}

uint16_t ReadDriverStatusWord(const uint16_t* word) {
  return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

uint8_t ReadDriverStatusByte(const uint8_t* byte) {
  return __atomic_load_n(byte, __ATOMIC_ACQUIRE);
}

namespace {
void (*StatusChangeListener)() = nullptr;
}  // namespace

void SignalDriverStatusChange() {
  void (*listener)() = __atomic_load_n(&StatusChangeListener, __ATOMIC_ACQUIRE);
  if (listener != nullptr) listener();
}

void SetDriverStatusChangeListener(void (*listener)()) {
  __atomic_store_n(&StatusChangeListener, listener, __ATOMIC_RELEASE);
}

namespace {
bool (*WaitBeginListener)() = nullptr;
void (*WaitEndListener)() = nullptr;
}  // namespace

bool DriverWaitBegin() {
  bool (*begin)() = __atomic_load_n(&WaitBeginListener, __ATOMIC_ACQUIRE);
  return begin == nullptr || begin();
}

void DriverWaitEnd() {
  void (*end)() = __atomic_load_n(&WaitEndListener, __ATOMIC_ACQUIRE);
  if (end != nullptr) end();
}

void SetDriverWaitListeners(bool (*begin)(), void (*end)()) {
  __atomic_store_n(&WaitEndListener, end, __ATOMIC_RELEASE);
  __atomic_store_n(&WaitBeginListener, begin, __ATOMIC_RELEASE);
}

void DriverBindingReset() {
  VoiceHandler = nullptr;
  for (int i = 0; i < 256; ++i) {
    Vectors[i] = FarAddress{0, 0};
    InterruptHandlers[i] = nullptr;
  }
}

void DriverBindingSetVector(uint8_t vector, FarAddress address) {
  Vectors[vector] = address;
  InterruptHandlers[vector] = nullptr;
}
