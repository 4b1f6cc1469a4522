// Fuzzes the VOC stream: the input is a whole VOC file held by the in-memory
// platform; the fill and the block walker stream it through the two
// StreamBuffers, alternating as the player does, until a fill reads nothing.
// The file position starts at the header's DataOffset (bytes 20 and 21; 0
// for a file too short to hold it), wherever that points.
//
// Checked on every fill, besides the sanitizers (the buffers are far heap
// pieces of exactly 32,769 mapped bytes, read only through the accessors):
//   - the chain in the buffer is whole blocks ending in a terminator at or
//     before the bytes read, and those blocks are the file's bytes;
//   - the file position stays inside the file and moves forward, so the
//     stream always ends;
//   - all the chains together are exactly the blocks a reading of the whole
//     file finds, and "Too Big to Play" ends the stream exactly when that
//     reading meets a block larger than a buffer, in the fill whose read
//     holds that block's header.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "formats/voc.h"
#include "platform/dos_services.h"
#include "platform/fake/fake_platform.h"
#include "platform/far_memory.h"
#include "vocplay/voc_player.h"
#include "vocplay/voc_stream.h"
#include "vocplay/voice_driver_calls.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

const char kFileName[] = "/PAGE/FUZZ.VOC";

uint32_t Position() {
  uint32_t position = 0;
  Check(DosSeekFile(VocFile, 0, kDosSeekCurrent, &position) == kDosOk);
  return position;
}

struct WholeFileReading {
  uint32_t played_end;  // the first byte behind the last block played
  bool too_big;         // the reading stopped at a block too big to play
};

// The blocks of the file from start, read in one piece.
WholeFileReading ReadWholeFile(const std::string& file, uint32_t start) {
  uint32_t p = start;
  const uint32_t size = static_cast<uint32_t>(file.size());
  while (p < size) {
    const uint8_t* block = reinterpret_cast<const uint8_t*>(file.data()) + p;
    if (block[0] == 0 || size - p < kVocBlockHeaderBytes) break;
    uint32_t length_bytes = VocBlockLength(block);
    if (length_bytes + kVocBlockHeaderBytes > kLargestVocBlockBytes) return {p, true};
    if (p + length_bytes + kVocBlockHeaderBytes > size) break;
    p += length_bytes + kVocBlockHeaderBytes;
  }
  return {p, false};
}

// The length of the chain in buffer: whole blocks up to a terminator that
// lies at or before count.
uint32_t ChainLength(const uint8_t* buffer, uint32_t count) {
  uint32_t p = 0;
  while (buffer[p] != 0) {
    Check(p + kVocBlockHeaderBytes <= count);
    uint32_t length_bytes = VocBlockLength(buffer + p);
    p += length_bytes + kVocBlockHeaderBytes;
    Check(p <= count);
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4 * kStreamDataBytes) return -1;
  const std::string file(reinterpret_cast<const char*>(data), size);
  FakeReset();
  FakeAddFile(kFileName, file);
  VoiceOutputStarted = false;  // no driver: nothing to stop before the message
  Check(DosOpenFile(kFileName, kDosOpenReadDenyNone, &VocFile) == kDosOk);

  uint32_t start = 0;
  if (size >= kVocDataOffsetField + 2) start = VocDataOffset(data);
  uint32_t unused = 0;
  Check(DosSeekFile(VocFile, static_cast<int32_t>(start), kDosSeekStart, &unused) == kDosOk);
  const WholeFileReading expected = ReadWholeFile(file, start);

  AllocateStreamBuffer(&FirstStreamBuffer);
  AllocateStreamBuffer(&SecondStreamBuffer);
  const FarAddress buffers[2] = {FirstStreamBuffer, SecondStreamBuffer};
  uint32_t played_end = start;
  bool too_big = false;
  for (int fill = 0;; ++fill) {
    const FarAddress buffer = buffers[fill % 2];
    uint32_t before = Position();
    try {
      FillStreamBufferOrStop(buffer);
    } catch (const FakeProgramEnded& ended) {
      Check(ended.errorlevel == 4);
      Check(FakeConsoleOutput().find("Too Big to Play") != std::string::npos);
      // The block lies whole-headed in this read; the blocks before it in
      // the same buffer are never played.
      Check(expected.too_big && before <= expected.played_end);
      Check(expected.played_end + kVocBlockHeaderBytes <= before + kStreamDataBytes);
      too_big = true;
      break;
    }
    uint32_t after = Position();
    if (ReadCount == 0) {
      Check(after == before);
      break;
    }
    Check(after > before);
    Check(after <= size);
    const uint8_t* bytes = static_cast<const uint8_t*>(FarPointer(buffer));
    uint32_t chain = ChainLength(bytes, ReadCount);
    Check(before == played_end);
    Check(memcmp(bytes, data + before, chain) == 0);
    played_end = before + chain;
    // Either the next fill starts right behind the chain, or nothing follows.
    Check(after == played_end || after == size);
  }
  Check(too_big == expected.too_big);
  if (!too_big) Check(played_end == expected.played_end);

  ReleaseStreamBuffer(&SecondStreamBuffer);
  ReleaseStreamBuffer(&FirstStreamBuffer);
  DosCloseFile(VocFile);
  return 0;
}
