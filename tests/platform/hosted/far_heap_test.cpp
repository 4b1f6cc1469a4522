// The far heap of the hosted platforms: its grain, its size (exactly the two
// stream buffers), giving back and taking again, and each piece mapped for
// exactly the bytes asked for.
#include "platform/far_heap.h"

#include "platform/far_access.h"
#include "platform/far_memory.h"
#include "tests/support/fake_machine.h"

using FarHeapTest = FakeMachineTest;

TEST_F(FarHeapTest, HoldsTwoStreamBuffersAndNoThird) {
  FarAddress first = {0, 0};
  FarAddress second = {0, 0};
  FarAddress third = {0x1234, 0x5678};
  ASSERT_TRUE(FarHeapAllocate(32769, &first));
  ASSERT_TRUE(FarHeapAllocate(32769, &second));
  EXPECT_FALSE(FarHeapAllocate(1, &third));
  EXPECT_TRUE(FarIsNull(third));
  EXPECT_EQ(FarBytesAvailable(first), 32769u);
  EXPECT_EQ(FarBytesAvailable(second), 32769u);
  EXPECT_NE(FarPointer(first), FarPointer(second));

  FarPoke8(FarAdvance(first, 32768), 0x5A);
  EXPECT_EQ(FarPeek8(FarAdvance(first, 32768)), 0x5A);
  EXPECT_EQ(FarPeek8(FarAdvance(first, 32769)), 0);  // past the piece: nothing mapped
}

TEST_F(FarHeapTest, PiecesComeInGrainsAndAGivenBackPieceIsTakenAgain) {
  struct Case {
    uint16_t count_bytes;
    uint32_t pieces_that_fit;  // of this size, in the empty heap
  };
  const Case cases[] = {
      {1, kFarHeapBytes / kFarHeapGrainBytes},
      {8, kFarHeapBytes / 8},
      {9, kFarHeapBytes / 16},
      {32769, 2},
      {65535, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count_bytes);
    FakeReset();
    uint32_t taken = 0;
    FarAddress piece = {0, 0};
    FarAddress last = {0, 0};
    while (FarHeapAllocate(c.count_bytes, &piece)) {
      last = piece;
      ++taken;
    }
    EXPECT_EQ(taken, c.pieces_that_fit);
    FarHeapRelease(last, c.count_bytes);
    ASSERT_TRUE(FarHeapAllocate(c.count_bytes, &piece));
    EXPECT_EQ(FarPointer(piece), FarPointer(last));
  }
}
