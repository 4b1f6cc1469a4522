// The far heap on DOS: the kFarHeapBytes that the start-up code keeps above
// the data group (the .EXE header asks DOS for them, so a machine without
// them never starts the program). Pieces are taken first-fit in grains and
// handed out as normalised far addresses (offset below 16), so each reaches
// its whole length within one segment.
#include "platform/far_heap.h"

#include "platform/dos/real_mode.h"
#include "platform/far_access.h"

namespace {

enum : uint16_t { kMaxPieces = 8 };

// The pieces taken, as grain ranges [first, first + count), kept in order.
struct Piece {
  uint16_t first;
  uint16_t count;
};
Piece Pieces[kMaxPieces];
uint16_t PieceCount = 0;

uint16_t HeapGrains() {
  const uint32_t bytes = static_cast<uint32_t>(kor_far_heap_paragraphs) * 16u;
  const uint32_t usable = bytes < kFarHeapBytes ? bytes : kFarHeapBytes;
  return static_cast<uint16_t>(usable / kFarHeapGrainBytes);
}

uint16_t GrainsOf(uint16_t count_bytes) {
  const uint32_t bytes = count_bytes == 0 ? 1u : count_bytes;
  return static_cast<uint16_t>((bytes + kFarHeapGrainBytes - 1) / kFarHeapGrainBytes);
}

FarAddress AddressOfGrain(uint16_t grain) {
  return FarAdvance(FarAddress{kor_far_heap_segment, 0},
                    static_cast<uint32_t>(grain) * kFarHeapGrainBytes);
}

}  // namespace

bool FarHeapAllocate(uint16_t count_bytes, FarAddress* piece) {
  *piece = FarAddress{0, 0};
  const uint16_t wanted = GrainsOf(count_bytes);
  if (PieceCount == kMaxPieces) return false;
  // The gap before each piece in turn, then the one after the last.
  uint16_t gap_start = 0;
  for (uint16_t slot = 0; slot <= PieceCount; ++slot) {
    const uint16_t gap_end = slot < PieceCount ? Pieces[slot].first : HeapGrains();
    if (gap_end >= gap_start && gap_end - gap_start >= wanted) {
      for (uint16_t move = PieceCount; move > slot; --move) Pieces[move] = Pieces[move - 1];
      Pieces[slot] = Piece{gap_start, wanted};
      ++PieceCount;
      *piece = AddressOfGrain(gap_start);
      return true;
    }
    if (slot < PieceCount)
      gap_start = static_cast<uint16_t>(Pieces[slot].first + Pieces[slot].count);
  }
  return false;
}

void FarHeapRelease(FarAddress piece, uint16_t) {
  if (FarIsNull(piece)) return;
  const int32_t linear =
      (static_cast<int32_t>(piece.segment) - kor_far_heap_segment) * 16 + piece.offset;
  if (linear < 0 || linear % kFarHeapGrainBytes != 0) return;
  const uint16_t grain = static_cast<uint16_t>(linear / kFarHeapGrainBytes);
  for (uint16_t slot = 0; slot < PieceCount; ++slot) {
    if (Pieces[slot].first != grain) continue;
    for (uint16_t move = slot; move + 1 < PieceCount; ++move) Pieces[move] = Pieces[move + 1];
    --PieceCount;
    return;
  }
}
