// Hooks of the far-memory map for the platform fakes: forgetting every
// registered piece of program memory and emptying the far heap, so a test
// starts from a clean map.
#pragma once

#include <stdint.h>

// Segment numbers of the map: the arena's first paragraph (the header of the
// first block) and the first segment handed to other program memory.
enum : uint16_t {
  kArenaBaseSegment = 0x1000,
  kFirstRegionSegment = 0xC000,
};

// The arena's capacity: 640 KB of blocks and the header in front of them.
enum : uint32_t { kArenaCapacityParagraphs = 40961 };

// Drops every region registered by FarAddressOf (the arena is left alone).
void FarMemoryForgetRegions();

// Gives back every piece of the far heap.
void FarHeapReset();
