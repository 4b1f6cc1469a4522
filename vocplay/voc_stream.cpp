// Streaming a VOC file through the two StreamBuffers.
//
// The VOC file (formats/voc.h), as this player reads it: the signature and
// DataOffset of the header, then the block chain from DataOffset to the end
// of the file. The player interprets no block type but the terminator; each
// other block is opaque, length + 4 bytes for the driver. A block of more
// than 32,768 bytes in all cannot be played: it would never fit a buffer.
//
// The driver plays a chain that lies whole in memory, up to its terminator.
// A read cuts the file anywhere, so after each read the walker keeps the
// whole blocks, writes a terminator behind them (into the spare byte when
// they fill the buffer to its very end) and sets the file position back to
// the first block left out, so the next buffer begins with a block header.
// The walker looks at block headers only; data are never copied or scanned.
//
// A file that ends inside a block (header or data) with no terminator in
// front: that block can never become whole, so the walk plays the blocks
// before it and leaves the position at the end of the file. The next fill
// then reads nothing and the page ends normally, instead of reading the
// same incomplete block again and again.
#include "vocplay/voc_stream.h"

#include "core/checked_file.h"
#include "core/runtime_error.h"
#include "platform/far_access.h"
#include "platform/far_heap.h"

DosHandle VocFile = -1;
FarAddress FirstStreamBuffer = {0, 0};
FarAddress SecondStreamBuffer = {0, 0};
uint16_t ReadCount = 0;

void AllocateStreamBuffer(FarAddress* buffer) {
  if (!FarHeapAllocate(kStreamBufferBytes, buffer)) {
    RuntimeErrorStop(kRuntimeHeapOverflow, kSiteAllocateBuffer);
  }
  FarPoke8(FarAdvance(*buffer, kStreamDataBytes), 0);
}

void ReleaseStreamBuffer(FarAddress* buffer) {
  FarHeapRelease(*buffer, kStreamBufferBytes);
  *buffer = FarAddress{0, 0};
}

VocWalk PlanVocWalk(FarAddress buffer, uint16_t count) {
  uint32_t position = 0;
  while (position < count) {
    const FarAddress block = FarAdvance(buffer, position);
    if (FarPeek8(block) == kVocBlockTerminator) {
      return VocWalk{kVocWalkTerminator, static_cast<uint16_t>(position)};
    }
    if (count - position < kVocBlockHeaderBytes) {
      return VocWalk{kVocWalkBlockCut, static_cast<uint16_t>(position)};
    }
    uint8_t header[kVocBlockHeaderBytes];
    FarCopyToNear(header, block, kVocBlockHeaderBytes);
    uint32_t length_bytes = VocBlockLength(header);
    uint32_t block_bytes = length_bytes + kVocBlockHeaderBytes;
    if (block_bytes > kLargestVocBlockBytes) {
      return VocWalk{kVocWalkBlockTooBig, static_cast<uint16_t>(position)};
    }
    if (position + block_bytes > count) {
      return VocWalk{kVocWalkBlockCut, static_cast<uint16_t>(position)};
    }
    position += block_bytes;
  }
  return VocWalk{kVocWalkOnBoundary, count};
}

bool WalkVocBlocks(FarAddress buffer, uint16_t count) {
  VocWalk walk = PlanVocWalk(buffer, count);
  switch (walk.end) {
    case kVocWalkOnBoundary:
      FarPoke8(FarAdvance(buffer, count), 0);
      return true;
    case kVocWalkTerminator:
      SeekToEndOrStop(VocFile, kSiteWalkToEnd);
      return true;
    case kVocWalkBlockTooBig:
      return false;
    case kVocWalkBlockCut: {
      FarPoke8(FarAdvance(buffer, walk.position), 0);
      uint32_t after_read = FilePositionOrStop(VocFile, kSiteWalkPosition);
      if (after_read >= FileLengthOrStop(VocFile, kSiteWalkLength)) return true;
      SeekOrStop(VocFile, after_read - (count - walk.position), kSiteWalkSeekBack);
      return true;
    }
  }
  return true;
}

bool FillStreamBuffer(FarAddress buffer) {
  ReadCount = ReadSomeFarOrStop(VocFile, buffer, kStreamDataBytes, kSiteFillRead);
  return ReadCount == 0 || WalkVocBlocks(buffer, ReadCount);
}

void ResetVocStream() {
  ReleaseStreamBuffer(&SecondStreamBuffer);
  ReleaseStreamBuffer(&FirstStreamBuffer);
  VocFile = -1;
  ReadCount = 0;
}
