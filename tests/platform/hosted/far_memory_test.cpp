#include "platform/far_memory.h"

#include <string.h>

#include "platform/hosted/arena.h"
#include "platform/hosted/far_memory_internal.h"
#include "tests/support/fake_machine.h"

using FarMemoryTest = FakeMachineTest;

TEST_F(FarMemoryTest, ArenaBlocksFollowTheirHeadersFromTheBottom) {
  ArenaReset(100);
  uint16_t segment = 0;
  uint16_t largest = 0;
  ASSERT_EQ(ArenaAllocate(10, &segment, &largest), 0);
  EXPECT_EQ(segment, kArenaBaseSegment + 1);
  uint16_t second = 0;
  ASSERT_EQ(ArenaAllocate(20, &second, &largest), 0);
  EXPECT_EQ(second, kArenaBaseSegment + 1 + 10 + 1);
  // 100 - 11 - 21 = 68 paragraphs left, one of them the free block's header.
  uint16_t refused = 0xBEEF;
  EXPECT_EQ(ArenaAllocate(68, &refused, &largest), 8);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(largest, 67);
  uint16_t last = 0;
  EXPECT_EQ(ArenaAllocate(67, &last, &largest), 0);
  EXPECT_EQ(ArenaAllocate(0, &refused, &largest), 8);  // not even a header is left
  EXPECT_EQ(largest, 0);
}

TEST_F(FarMemoryTest, ArenaAddressesMapToTheirBlockAndNoFurther) {
  ArenaReset(100);
  uint16_t segment = 0;
  uint16_t largest = 0;
  ASSERT_EQ(ArenaAllocate(10, &segment, &largest), 0);
  uint16_t next = 0;
  ASSERT_EQ(ArenaAllocate(5, &next, &largest), 0);
  auto* base = static_cast<uint8_t*>(FarPointer(FarAddress{segment, 0}));
  ASSERT_NE(base, nullptr);

  struct Case {
    FarAddress address;
    long byte;  // from the block's first byte; -1: unmapped
    uint32_t available;
  };
  const Case cases[] = {
      {{segment, 0}, 0, 160},
      {{segment, 159}, 159, 1},
      {{static_cast<uint16_t>(segment + 2), 3}, 35, 125},  // another name for byte 35
      {{segment, 160}, -1, 0},                             // the next block's header
      {{static_cast<uint16_t>(segment - 1), 0}, -1, 0},    // this block's header
      {{next, 0}, 176, 80},
      {{static_cast<uint16_t>(next + 5), 0}, -1, 0},  // free memory
      {{0, 0}, -1, 0},
      {{0x0FFF, 0}, -1, 0},
  };
  for (const Case& c : cases) {
    void* pointer = FarPointer(c.address);
    if (c.byte < 0) {
      EXPECT_EQ(pointer, nullptr) << std::hex << c.address.segment << ":" << c.address.offset;
    } else {
      EXPECT_EQ(pointer, base + c.byte) << std::hex << c.address.segment;
    }
    EXPECT_EQ(FarBytesAvailable(c.address), c.available) << std::hex << c.address.segment;
  }

  FarAddress inside = FarAddressOf(base + 35, 4);
  EXPECT_EQ(inside.segment, segment);
  EXPECT_EQ(inside.offset, 35);
}

// A file of 150 bytes in a block of 160: readers of the block stop at the
// file's end, whatever address they start from; the memory stays mapped.
TEST_F(FarMemoryTest, ABlocksDataLengthBoundsWhatMayBeRead) {
  ArenaReset(100);
  uint16_t segment = 0;
  uint16_t largest = 0;
  ASSERT_EQ(ArenaAllocate(10, &segment, &largest), 0);
  FarSetBlockDataLength(FarAddress{segment, 0}, 150);
  EXPECT_EQ(FarBytesAvailable(FarAddress{segment, 0}), 150u);
  EXPECT_EQ(FarBytesAvailable(FarAddress{segment, 100}), 50u);
  EXPECT_EQ(FarBytesAvailable(FarAddress{segment, 150}), 0u);
  EXPECT_EQ(FarBytesAvailable(FarAddress{static_cast<uint16_t>(segment + 1), 0}), 134u);
  EXPECT_NE(FarPointer(FarAddress{segment, 155}), nullptr);
  // Only a block's own first byte names it; a length beyond the block is cut.
  FarSetBlockDataLength(FarAddress{segment, 16}, 20);
  EXPECT_EQ(FarBytesAvailable(FarAddress{segment, 0}), 150u);
  FarSetBlockDataLength(FarAddress{segment, 0}, 5000);
  EXPECT_EQ(FarBytesAvailable(FarAddress{segment, 0}), 160u);
}

TEST_F(FarMemoryTest, OtherMemoryGetsASegmentOfItsOwn) {
  alignas(16) static uint8_t buffer[1000];
  static uint16_t status_word;
  FarAddress buffer_address = FarAddressOf(buffer, 600);
  FarAddress status_address = FarAddressOf(&status_word, sizeof(status_word));
  EXPECT_GE(buffer_address.segment, kFirstRegionSegment);
  EXPECT_EQ(buffer_address.offset, 0);
  EXPECT_NE(status_address.segment, buffer_address.segment);
  EXPECT_EQ(status_address.offset, 0);

  // The same memory, the same address; a pointer inside, its offset.
  FarAddress again = FarAddressOf(buffer, 600);
  EXPECT_EQ(again.segment, buffer_address.segment);
  FarAddress inside = FarAddressOf(buffer + 100, 8);
  EXPECT_EQ(inside.segment, buffer_address.segment);
  EXPECT_EQ(inside.offset, 100);

  EXPECT_EQ(FarPointer(buffer_address), buffer);
  EXPECT_EQ(FarPointer(FarAddress{buffer_address.segment, 599}), buffer + 599);
  EXPECT_EQ(FarPointer(FarAddress{buffer_address.segment, 600}), nullptr);
  EXPECT_EQ(FarBytesAvailable(FarAddress{buffer_address.segment, 100}), 500u);
  EXPECT_EQ(FarPointer(status_address), &status_word);
  EXPECT_EQ(FarBytesAvailable(status_address), 2u);

  // A larger length later extends the region.
  FarAddressOf(buffer, 1000);
  EXPECT_EQ(FarBytesAvailable(buffer_address), 1000u);

  EXPECT_TRUE(FarIsNull(FarAddressOf(nullptr, 10)));
  EXPECT_EQ(FarPointer(FarAddress{0xFFFF, 0}), nullptr);
  EXPECT_EQ(FarBytesAvailable(FarAddress{0xFFFF, 0}), 0u);
}

TEST_F(FarMemoryTest, RegionsNeverOverlapSoAnAddressNeverChanges) {
  alignas(16) static uint8_t memory[300];
  FarAddress upper = FarAddressOf(memory + 200, 50);
  // A later piece that would run into the upper one stops where it begins.
  FarAddress lower = FarAddressOf(memory, 300);
  EXPECT_NE(lower.segment, upper.segment);
  EXPECT_EQ(FarBytesAvailable(lower), 200u);
  FarAddress again = FarAddressOf(memory + 210, 4);
  EXPECT_EQ(again.segment, upper.segment);
  EXPECT_EQ(again.offset, 10);
  // Growing the upper piece past its end reaches the rest of the memory.
  FarAddressOf(memory + 200, 100);
  EXPECT_EQ(FarBytesAvailable(upper), 100u);
}

TEST_F(FarMemoryTest, ARegionReachesAtMostOneSegment) {
  static uint8_t big[0x18000];
  FarAddress address = FarAddressOf(big, sizeof(big));
  EXPECT_EQ(FarBytesAvailable(address), 0x10000u);
  EXPECT_EQ(FarPointer(FarAddress{address.segment, 0xFFFF}), big + 0xFFFF);
}
