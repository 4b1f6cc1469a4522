// A chain read through a window onto a file, as the DOS converter reads
// one, is walked exactly as the same chain in memory: the same pieces in
// the same formats with the same samples and markers, whatever the window's
// size and wherever a block's header or data crosses its edge; a read that
// fails ends the chain and says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/voice/voc_chain_decoder.h"
#include "fixtures/voc_writer.h"

namespace {

// The "file" the window reads, and how many of its reads succeed.
std::string FileBytes;
int ReadsLeft = -1;

uint16_t Fill(uint32_t position, uint8_t* window, uint16_t capacity) {
  if (ReadsLeft == 0) return 0;
  if (ReadsLeft > 0) --ReadsLeft;
  uint16_t count = 0;
  for (; count < capacity && position + count < FileBytes.size(); ++count) {
    window[count] = static_cast<uint8_t>(FileBytes[position + count]);
  }
  return count;
}

// Every piece the walk hands on, written out as text to compare.
std::string Walk(VocChainDecoder* decoder) {
  std::string walked;
  int16_t frames[2 * 77];
  for (int calls = 0; calls < 100000; ++calls) {
    const VocPiece piece = VocDecodeNext(decoder, frames, 77);
    if (piece.kind == kVocPieceEnd) return walked;
    if (piece.kind == kVocPieceMarker) walked += "marker " + std::to_string(piece.marker_value);
    if (piece.kind != kVocPieceSound) continue;
    walked +=
        std::to_string(piece.format.rate_hz) + "/" + std::to_string(piece.format.channels) + ":";
    for (uint32_t n = 0; n < piece.frames * piece.format.channels; ++n) {
      walked += std::to_string(frames[n]) + ",";
    }
    walked += "\n";
  }
  return walked + "(no end)";
}

std::string InMemory(const std::string& chain, bool endless_once) {
  VocChainDecoder decoder;
  VocDecoderReset(&decoder);
  decoder.endless_plays_once = endless_once;
  VocDecoderStartChain(&decoder, reinterpret_cast<const uint8_t*>(chain.data()),
                       static_cast<uint32_t>(chain.size()));
  return Walk(&decoder);
}

std::string Windowed(const std::string& chain, uint16_t capacity, bool endless_once, bool* failed) {
  FileBytes = chain;
  std::vector<uint8_t> window(capacity);
  VocChainDecoder decoder;
  VocDecoderReset(&decoder);
  decoder.endless_plays_once = endless_once;
  VocDecoderStartWindowedChain(&decoder, static_cast<uint32_t>(chain.size()), Fill, window.data(),
                               capacity);
  const std::string walked = Walk(&decoder);
  *failed = decoder.fill_failed;
  return walked;
}

std::string Bytes(int count, int step) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += static_cast<char>((i * step) & 0xFF);
  return bytes;
}

TEST(VocChainWindow, WalksAsTheSameChainInMemory) {
  const std::string chains[] = {
      VocSoundBlock(131, 0, Bytes(1000, 7)) + VocContinuationBlock(Bytes(333, 11)) +
          VocSilenceBlock(99, 131) + VocMarkerBlock(42) + VocTextBlock("a text") + VocTerminator(),
      VocSoundBlock(166, 1, Bytes(501, 37)) + VocContinuationBlock(Bytes(77, 5)) +
          VocSoundBlock(166, 2, Bytes(300, 53)) + VocSoundBlock(166, 3, Bytes(299, 91)) +
          VocTerminator(),
      VocNewFormatBlock(22050, 16, 2, 4, Bytes(1001, 13)) + VocContinuationBlock(Bytes(999, 3)) +
          VocNewFormatBlock(8000, 8, 1, 6, Bytes(200, 29)) +
          VocNewFormatBlock(8000, 8, 1, 7, Bytes(200, 31)) + VocTerminator(),
      VocExtendedBlock(VocTimeConstant16For(11025, 2), 0, 1) + VocSoundBlock(0, 0, Bytes(640, 9)) +
          VocTerminator(),
      VocRepeatBlock(2) + VocSoundBlock(131, 0, Bytes(50, 3)) + VocRepeatBlock(1) +
          VocContinuationBlock(Bytes(40, 5)) + VocEndRepeatBlock() + VocEndRepeatBlock() +
          VocRepeatBlock(0xFFFF) + VocSoundBlock(131, 0, Bytes(30, 7)) + VocEndRepeatBlock() +
          VocTerminator(),
      // Cut short inside a block: the walk ends before it.
      (VocSoundBlock(131, 0, Bytes(300, 1)) + VocSoundBlock(131, 0, Bytes(300, 2))).substr(0, 450),
  };
  for (const std::string& chain : chains) {
    const std::string expected = InMemory(chain, true);
    ASSERT_NE(expected.find(':'), std::string::npos) << "a chain with sound";
    for (uint16_t capacity : {16, 17, 31, 100, 4096}) {
      SCOPED_TRACE(capacity);
      bool failed = true;
      EXPECT_EQ(Windowed(chain, capacity, true, &failed), expected);
      EXPECT_FALSE(failed);
    }
  }
}

TEST(VocChainWindow, AFailedReadEndsTheChainAndSaysSo) {
  const std::string chain = VocSoundBlock(131, 0, Bytes(5000, 7)) + VocTerminator();
  ReadsLeft = 3;
  bool failed = false;
  const std::string walked = Windowed(chain, 64, true, &failed);
  ReadsLeft = -1;
  EXPECT_TRUE(failed);
  EXPECT_LT(walked.size(), InMemory(chain, true).size());
}

}  // namespace
