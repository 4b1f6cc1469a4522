// Reading a file into far memory on a flat host: straight into the mapped
// memory when the whole count lies behind the address, else through a small
// near buffer and the far accessors, which drop bytes that fall outside the
// map. Either way the read goes through the platform's own DosReadFile, so a
// read behaves (and fails) exactly as a near one does.
#include "platform/dos_services.h"
#include "platform/far_access.h"
#include "platform/far_memory.h"

namespace {
constexpr uint16_t kBounceBytes = 512;
}  // namespace

uint16_t DosReadFileFar(DosHandle handle, FarAddress buffer, uint16_t count, uint16_t* read_count) {
  if (FarBytesAvailable(buffer) >= count && count > 0) {
    return DosReadFile(handle, FarPointer(buffer), count, read_count);
  }
  *read_count = 0;
  uint8_t bounce[kBounceBytes];
  while (*read_count < count) {
    const uint16_t left = static_cast<uint16_t>(count - *read_count);
    const uint16_t wanted = left < kBounceBytes ? left : kBounceBytes;
    uint16_t arrived = 0;
    const uint16_t error = DosReadFile(handle, bounce, wanted, &arrived);
    if (error != kDosOk) return error;
    FarCopyFromNear(FarAdvance(buffer, *read_count), bounce, arrived);
    *read_count = static_cast<uint16_t>(*read_count + arrived);
    if (arrived < wanted) break;
  }
  return kDosOk;
}
