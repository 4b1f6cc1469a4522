// The far accessors of the DOS build: FS reaches single bytes and words, the
// string instructions copy with DS or ES loaded for the far side. Every
// segment register but FS is as it was when each returns.
#include "platform/far_access.h"

uint8_t FarPeek8(FarAddress address) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
               : "=q"(value)
               : "r"(address.segment), "r"(static_cast<uint32_t>(address.offset)));
  return value;
}

uint16_t FarPeek16(FarAddress address) {
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %0"
               : "=r"(value)
               : "r"(address.segment), "r"(static_cast<uint32_t>(address.offset)));
  return value;
}

void FarPoke8(FarAddress address, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%k1)"
               :
               : "r"(address.segment), "r"(static_cast<uint32_t>(address.offset)), "q"(value)
               : "memory");
}

void FarPoke16(FarAddress address, uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%k1)"
               :
               : "r"(address.segment), "r"(static_cast<uint32_t>(address.offset)), "r"(value)
               : "memory");
}

void FarCopyToNear(void* destination, FarAddress source, uint16_t count_bytes) {
  uint32_t from = source.offset;
  uint32_t to = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(destination));
  uint32_t count = count_bytes;
  asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\tcld\n\trep movsb\n\tpopw %%ds"
               : "+S"(from), "+D"(to), "+c"(count)
               : "r"(source.segment)
               : "memory");
}

void FarCopyFromNear(FarAddress destination, const void* source, uint16_t count_bytes) {
  uint32_t from = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(source));
  uint32_t to = destination.offset;
  uint32_t count = count_bytes;
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\tcld\n\trep movsb\n\tpopw %%es"
               : "+S"(from), "+D"(to), "+c"(count)
               : "r"(destination.segment)
               : "memory");
}

FarAddress FarAdvance(FarAddress address, uint32_t count_bytes) {
  const uint32_t linear = address.segment * 16u + address.offset + count_bytes;
  return FarAddress{static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15)};
}

// Everything near lies in the data group: its far address is DS and the
// near offset.
FarAddress FarAddressOf(const void* memory, uint32_t) {
  uint16_t data_segment;
  asm volatile("movw %%ds, %0" : "=r"(data_segment));
  return FarAddress{data_segment, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(memory))};
}

// A DOS driver reads what it is pointed at, to the end of the memory block
// (its control block is the paragraph before it): the bytes behind the data
// are zeroed, which the FM driver reads as nothing to play, not as the
// stale bytes of another program (a delta time of days).
void FarSetBlockDataLength(FarAddress block, uint32_t length_bytes) {
  if (block.segment == 0 || block.offset != 0) return;
  const uint16_t control_block = static_cast<uint16_t>(block.segment - 1);
  const uint32_t block_bytes = FarPeek16(FarAddress{control_block, 3}) * 16u;
  for (uint32_t at = length_bytes; at < block_bytes; ++at) FarPoke8(FarAdvance(block, at), 0);
}
