/*
 * Checks the DOS block allocator: how a size in bytes becomes 16-byte paragraphs, what the largest
 * free block is reported as, and what state a new block is in. The fake machine supplies the free
 * memory and records the last paragraph request, so the tests see both what was asked for and what
 * came back.
 */
#include "core/dos_memory.h"

#include "platform/far_memory.h"
#include "tests/core/core_test_fixture.h"

// The count is size / 16 + 1 rather than a rounding up: 16 bytes take 2 paragraphs, and 6000 take
// 375 + 1 = 376.
TEST(ParagraphsForSize, AlwaysAddsOneParagraph) {
  struct Case {
    uint16_t size, paragraphs;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {15, 1}, {16, 2}, {6000, 376}, {65535, 4096}};
  for (const Case& c : cases) EXPECT_EQ(ParagraphsForSize(c.size), c.paragraphs) << c.size;
}

using DosMemoryTest = FakeMachineTest;

TEST_F(DosMemoryTest, MaxAvailAndAllocAnswerByTheLargestFreeBlock) {
  struct Case {
    uint32_t free_paragraphs;
    int32_t max_avail;
    bool alloc_6000;
  };
  const Case cases[] = {
      {376, 6016, true},
      {375, 6000, false},  // enough by MaxAvail, but DosAlloc needs 376
      {374, 5984, false},
      {0, 0, false},
  };
  for (const Case& c : cases) {
    FakeReset();
    FakeSetFreeParagraphs(c.free_paragraphs);
    EXPECT_EQ(DosMaxAvail(), c.max_avail) << c.free_paragraphs;
    FarAddress block{0x1234, 0x5678};  // a refusal must overwrite it
    uint16_t result = DosAlloc(&block, 6000);
    // The request is recorded even when it is refused.
    EXPECT_EQ(FakeLastParagraphRequest(), 376);
    EXPECT_EQ(result == 0, c.alloc_6000) << c.free_paragraphs;
    if (c.alloc_6000) {
      EXPECT_EQ(block.offset, 0);
      EXPECT_EQ(FarBytesAvailable(block), 376u * 16);
    } else {
      // 8 is the DOS error for insufficient memory.
      EXPECT_EQ(result, 8);
      EXPECT_TRUE(FarIsNull(block));
    }
  }
}

TEST_F(DosMemoryTest, BlocksAreAlignedZeroedAndSizedInParagraphs) {
  FarAddress first;
  // The largest 16-bit size: its 4096 paragraphs span a whole 64 KB segment.
  ASSERT_EQ(DosAlloc(&first, 65535), 0);
  EXPECT_EQ(FakeLastParagraphRequest(), 4096);
  EXPECT_EQ(FarBytesAvailable(first), 65536u);
  auto* bytes = static_cast<uint8_t*>(FarPointer(first));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 16, 0u);
  for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(bytes[i], 0) << i;

  FarAddress second;
  ASSERT_EQ(DosAlloc(&second, 0), 0);
  EXPECT_EQ(FakeLastParagraphRequest(), 1);
  EXPECT_EQ(second.segment, first.segment + 4096 + 1);  // after the next header
  // 40960 free paragraphs less the two blocks (4096 and 1) and the headers
  // of the second block and of the free block that now follows it.
  EXPECT_EQ(DosMaxAvail(), (40960 - 4096 - 1 - 1 - 1) * 16);
}
