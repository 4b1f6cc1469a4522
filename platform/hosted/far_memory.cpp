// The far-memory map of a flat host: real-mode segment:offset addresses for
// the conventional memory arena and for any other piece of program memory a
// driver is handed.
//
// Arena: one static array of paragraphs, segment kArenaBaseSegment for its
// first paragraph. Blocks are laid out as DOS lays them out: a one-paragraph
// header, then the block, then the next header. Blocks are never given back,
// so the used blocks sit together at the bottom and the rest is one free run
// (its header included); a free run of N paragraphs offers N - 1. The headers
// are kept in a side table, not in the arena itself, so a driver that writes
// past its block cannot break the chain.
//
// Other memory (heap buffers, status words, driver stubs) is a region: a
// segment of its own from kFirstRegionSegment up, offset 0 at the pointer it
// was first registered with. Regions never overlap: a new region, or one
// that grows, stops where the next region (or the arena) begins, so every
// byte has one address and an address once given never changes.
//
// Only the main thread registers; drivers resolve the addresses they are
// handed while they are being called.
#include "platform/far_memory.h"

#include <string.h>

#include "platform/hosted/arena.h"
#include "platform/hosted/far_memory_internal.h"

namespace {

constexpr uint32_t kParagraphBytes = 16;
constexpr uint32_t kMaxRegionBytes = 0x10000;  // what one segment can reach
constexpr uint32_t kRegionCapacity = 0x10000 - kFirstRegionSegment;

alignas(16) uint8_t arena_bytes[kArenaCapacityParagraphs * kParagraphBytes];
uint32_t ArenaParagraphs = 0;  // size of the arena after ArenaReset
uint32_t ArenaUsed = 0;        // paragraphs taken by blocks and their headers
// Header paragraph of every block, in address order; a block ends where the
// next header begins (the last one at ArenaUsed).
uint16_t BlockHeaders[kArenaCapacityParagraphs];
// Bytes of each block that hold data, as its owner said (0: the whole block).
uint32_t BlockDataBytes[kArenaCapacityParagraphs];
uint32_t BlockCount = 0;

struct Region {
  const uint8_t* start;
  uint32_t length_bytes;
};
Region Regions[kRegionCapacity];
uint32_t RegionCount = 0;

const uint8_t* ArenaStart() {
  return arena_bytes;
}
const uint8_t* ArenaEnd() {
  return arena_bytes + sizeof(arena_bytes);
}

uint32_t LargestFreeParagraphs() {
  uint32_t free_run = ArenaParagraphs - ArenaUsed;
  return free_run == 0 ? 0 : free_run - 1;
}

// The block whose data holds arena paragraph `paragraph`, or -1.
int32_t BlockHolding(uint32_t paragraph) {
  uint32_t low = 0;
  uint32_t high = BlockCount;
  while (low < high) {  // the last block whose header lies below paragraph
    uint32_t middle = (low + high) / 2;
    if (BlockHeaders[middle] < paragraph) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == 0) return -1;
  uint32_t block = low - 1;
  uint32_t end = block + 1 < BlockCount ? BlockHeaders[block + 1] : ArenaUsed;
  return paragraph < end ? static_cast<int32_t>(block) : -1;
}

uint32_t BlockEndParagraph(uint32_t block) {
  return block + 1 < BlockCount ? BlockHeaders[block + 1] : ArenaUsed;
}

int32_t RegionHolding(const uint8_t* memory) {
  for (uint32_t i = 0; i < RegionCount; ++i) {
    if (memory >= Regions[i].start && memory < Regions[i].start + Regions[i].length_bytes) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// How far memory from `start` may reach before it would run into another
// region or the arena.
uint32_t RoomFrom(const uint8_t* start, uint32_t wanted_bytes, int32_t own_region) {
  uint32_t room = wanted_bytes;
  auto limit_at = [&](const uint8_t* boundary) {
    if (boundary > start && static_cast<uint64_t>(boundary - start) < room) {
      room = static_cast<uint32_t>(boundary - start);
    }
  };
  limit_at(ArenaStart());
  for (uint32_t i = 0; i < RegionCount; ++i) {
    if (static_cast<int32_t>(i) != own_region) limit_at(Regions[i].start);
  }
  return room;
}

}  // namespace

FarAddress FarAddressOf(const void* memory, uint32_t length_bytes) {
  const uint8_t* bytes = static_cast<const uint8_t*>(memory);
  if (bytes == nullptr) return FarAddress{0, 0};
  if (length_bytes == 0) length_bytes = 1;

  if (bytes >= ArenaStart() && bytes < ArenaEnd()) {
    uint32_t linear = static_cast<uint32_t>(bytes - ArenaStart());
    uint32_t paragraph = linear / kParagraphBytes;
    int32_t block = BlockHolding(paragraph);
    if (block >= 0) {
      uint32_t first = BlockHeaders[block] + 1u;
      uint32_t offset = linear - first * kParagraphBytes;
      if (offset < kMaxRegionBytes) {
        return FarAddress{static_cast<uint16_t>(kArenaBaseSegment + first),
                          static_cast<uint16_t>(offset)};
      }
    }
    return FarAddress{static_cast<uint16_t>(kArenaBaseSegment + paragraph),
                      static_cast<uint16_t>(linear % kParagraphBytes)};
  }

  int32_t held = RegionHolding(bytes);
  if (held >= 0) {
    Region& region = Regions[held];
    uint32_t offset = static_cast<uint32_t>(bytes - region.start);
    uint64_t wanted_end = static_cast<uint64_t>(offset) + length_bytes;
    if (wanted_end > kMaxRegionBytes) wanted_end = kMaxRegionBytes;
    if (wanted_end > region.length_bytes) {
      region.length_bytes = RoomFrom(region.start, static_cast<uint32_t>(wanted_end), held);
    }
    return FarAddress{static_cast<uint16_t>(kFirstRegionSegment + held),
                      static_cast<uint16_t>(offset)};
  }

  if (RegionCount == kRegionCapacity) return FarAddress{0, 0};
  if (length_bytes > kMaxRegionBytes) length_bytes = kMaxRegionBytes;
  Regions[RegionCount] = Region{bytes, RoomFrom(bytes, length_bytes, -1)};
  return FarAddress{static_cast<uint16_t>(kFirstRegionSegment + RegionCount++), 0};
}

namespace {

// The arena byte index and its block's end for an arena address; false when
// the address lies outside every block.
bool ArenaLocate(FarAddress address, uint32_t* linear, uint32_t* block_end) {
  if (address.segment < kArenaBaseSegment) return false;
  uint32_t index = (address.segment - kArenaBaseSegment) * kParagraphBytes + address.offset;
  if (index >= ArenaUsed * kParagraphBytes) return false;
  int32_t block = BlockHolding(index / kParagraphBytes);
  if (block < 0) return false;
  *linear = index;
  *block_end = BlockEndParagraph(static_cast<uint32_t>(block)) * kParagraphBytes;
  const uint32_t data_bytes = BlockDataBytes[block];
  const uint32_t data_end = (BlockHeaders[block] + 1u) * kParagraphBytes + data_bytes;
  if (data_bytes != 0 && data_end < *block_end) *block_end = data_end;
  return true;
}

bool RegionLocate(FarAddress address, uint32_t* region_index) {
  if (address.segment < kFirstRegionSegment) return false;
  uint32_t index = address.segment - kFirstRegionSegment;
  if (index >= RegionCount || address.offset >= Regions[index].length_bytes) return false;
  *region_index = index;
  return true;
}

}  // namespace

void* FarPointer(FarAddress address) {
  uint32_t linear = 0;
  uint32_t block_end = 0;
  if (ArenaLocate(address, &linear, &block_end)) return arena_bytes + linear;
  uint32_t region = 0;
  if (RegionLocate(address, &region)) {
    return const_cast<uint8_t*>(Regions[region].start) + address.offset;
  }
  return nullptr;
}

uint32_t FarBytesAvailable(FarAddress address) {
  uint32_t linear = 0;
  uint32_t block_end = 0;
  if (ArenaLocate(address, &linear, &block_end)) return linear < block_end ? block_end - linear : 0;
  uint32_t region = 0;
  if (RegionLocate(address, &region)) return Regions[region].length_bytes - address.offset;
  return 0;
}

void ArenaReset(uint32_t total_paragraphs) {
  if (total_paragraphs > kArenaCapacityParagraphs) total_paragraphs = kArenaCapacityParagraphs;
  ArenaParagraphs = total_paragraphs;
  ArenaUsed = 0;
  BlockCount = 0;
}

uint16_t ArenaAllocate(uint16_t paragraphs, uint16_t* segment, uint16_t* largest_free) {
  uint32_t largest = LargestFreeParagraphs();
  if (paragraphs > largest || ArenaParagraphs - ArenaUsed == 0) {
    *segment = 0;
    *largest_free = static_cast<uint16_t>(largest);
    return 8;  // not enough memory
  }
  uint32_t header = ArenaUsed;
  BlockDataBytes[BlockCount] = 0;
  BlockHeaders[BlockCount++] = static_cast<uint16_t>(header);
  ArenaUsed += 1u + paragraphs;
  memset(arena_bytes + (header + 1) * kParagraphBytes, 0, paragraphs * kParagraphBytes);
  *segment = static_cast<uint16_t>(kArenaBaseSegment + header + 1);
  *largest_free = static_cast<uint16_t>(LargestFreeParagraphs());
  return 0;
}

void FarSetBlockDataLength(FarAddress block, uint32_t length_bytes) {
  uint32_t linear = 0;
  uint32_t block_end = 0;
  if (block.offset != 0 || !ArenaLocate(block, &linear, &block_end)) return;
  const int32_t index = BlockHolding(linear / kParagraphBytes);
  if (index < 0 || BlockHeaders[index] + 1u != linear / kParagraphBytes) return;
  // At least one byte: 0 stands for the whole block.
  BlockDataBytes[index] = length_bytes == 0 ? 1 : length_bytes;
}

void FarMemoryForgetRegions() {
  RegionCount = 0;
}

// --- The accessors, through the map ------------------------------------------

namespace {

uint8_t* MappedBytes(FarAddress address, uint32_t count_bytes) {
  if (count_bytes == 0 || FarBytesAvailable(address) < count_bytes) return nullptr;
  return static_cast<uint8_t*>(FarPointer(address));
}

}  // namespace

uint8_t FarPeek8(FarAddress address) {
  const uint8_t* bytes = MappedBytes(address, 1);
  return bytes == nullptr ? 0 : bytes[0];
}

uint16_t FarPeek16(FarAddress address) {
  return static_cast<uint16_t>(FarPeek8(address) | FarPeek8(FarAdvance(address, 1)) << 8);
}

void FarPoke8(FarAddress address, uint8_t value) {
  uint8_t* bytes = MappedBytes(address, 1);
  if (bytes != nullptr) bytes[0] = value;
}

void FarPoke16(FarAddress address, uint16_t value) {
  FarPoke8(address, static_cast<uint8_t>(value));
  FarPoke8(FarAdvance(address, 1), static_cast<uint8_t>(value >> 8));
}

void FarCopyToNear(void* destination, FarAddress source, uint16_t count_bytes) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  const uint8_t* from = MappedBytes(source, count_bytes);
  if (from != nullptr) {
    memcpy(to, from, count_bytes);
    return;
  }
  for (uint16_t i = 0; i < count_bytes; ++i) to[i] = FarPeek8(FarAdvance(source, i));
}

void FarCopyFromNear(FarAddress destination, const void* source, uint16_t count_bytes) {
  const uint8_t* from = static_cast<const uint8_t*>(source);
  uint8_t* to = MappedBytes(destination, count_bytes);
  if (to != nullptr) {
    memcpy(to, from, count_bytes);
    return;
  }
  for (uint16_t i = 0; i < count_bytes; ++i) FarPoke8(FarAdvance(destination, i), from[i]);
}

FarAddress FarAdvance(FarAddress address, uint32_t count_bytes) {
  // Arena addresses are linear, as under DOS; any other piece of program
  // memory is one segment of its own, reached by its offset alone.
  if (address.segment >= kArenaBaseSegment && address.segment < kFirstRegionSegment) {
    const uint32_t linear = address.segment * 16u + address.offset + count_bytes;
    return FarAddress{static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 15)};
  }
  return FarAddress{address.segment, static_cast<uint16_t>(address.offset + count_bytes)};
}
