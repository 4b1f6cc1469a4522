// The far heap of a flat host: one static array of kFarHeapBytes, handed out
// first-fit in grains. Each piece is mapped as program memory of its own, so
// a driver handed its far address reaches exactly that piece.
#include "platform/far_heap.h"

#include "platform/far_memory.h"
#include "platform/hosted/far_memory_internal.h"

namespace {

constexpr uint32_t kGrains = kFarHeapBytes / kFarHeapGrainBytes;

alignas(16) uint8_t heap_bytes[kFarHeapBytes];
bool GrainTaken[kGrains];

uint32_t GrainsFor(uint16_t count_bytes) {
  return (count_bytes + kFarHeapGrainBytes - 1) / kFarHeapGrainBytes;
}

// The first grain of a run of `grains` free grains, or kGrains.
uint32_t FirstFreeRun(uint32_t grains) {
  uint32_t run = 0;
  for (uint32_t grain = 0; grain < kGrains; ++grain) {
    run = GrainTaken[grain] ? 0 : run + 1;
    if (run == grains) return grain + 1 - grains;
  }
  return kGrains;
}

}  // namespace

bool FarHeapAllocate(uint16_t count_bytes, FarAddress* piece) {
  *piece = FarAddress{0, 0};
  const uint32_t grains = GrainsFor(count_bytes == 0 ? 1 : count_bytes);
  const uint32_t first = FirstFreeRun(grains);
  if (first == kGrains) return false;
  for (uint32_t grain = first; grain < first + grains; ++grain) GrainTaken[grain] = true;
  *piece = FarAddressOf(heap_bytes + first * kFarHeapGrainBytes, count_bytes);
  return true;
}

void FarHeapRelease(FarAddress piece, uint16_t count_bytes) {
  if (FarIsNull(piece)) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(FarPointer(piece));
  if (bytes < heap_bytes || bytes >= heap_bytes + kFarHeapBytes) return;
  const uint32_t first = static_cast<uint32_t>(bytes - heap_bytes) / kFarHeapGrainBytes;
  const uint32_t grains = GrainsFor(count_bytes == 0 ? 1 : count_bytes);
  for (uint32_t grain = first; grain < first + grains && grain < kGrains; ++grain) {
    GrainTaken[grain] = false;
  }
}

void FarHeapReset() {
  for (bool& taken : GrainTaken) taken = false;
}
