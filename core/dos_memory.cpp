// DOS memory blocks: a request of Size bytes takes Size div 16 + 1
// paragraphs (one more even when Size is a multiple of 16); the largest free
// block is learnt by asking for 65535 paragraphs, which DOS refuses while
// telling the largest it has.
#include "core/dos_memory.h"

#include "platform/dos_services.h"

namespace {
constexpr uint16_t kImpossibleRequestParagraphs = 0xFFFF;
}

uint16_t ParagraphsForSize(uint16_t size) {
  return static_cast<uint16_t>(size / kParagraphBytes + 1);
}

uint16_t DosAlloc(FarAddress* block, uint16_t size) {
  uint16_t segment = 0;
  uint16_t largest_free = 0;
  uint16_t error = DosAllocateParagraphs(ParagraphsForSize(size), &segment, &largest_free);
  *block = error == kDosOk ? FarAddress{segment, 0} : FarAddress{0, 0};
  return error;
}

int32_t DosMaxAvail() {
  uint16_t segment = 0;
  uint16_t largest_free = 0;
  DosAllocateParagraphs(kImpossibleRequestParagraphs, &segment, &largest_free);
  return static_cast<int32_t>(largest_free) * kParagraphBytes;
}
