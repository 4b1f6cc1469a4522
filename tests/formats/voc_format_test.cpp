// The VOC format's rules: the header as written and recognised, and one
// step along a chain for every way a block can lie in the bytes.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/voc_writer.h"
#include "formats/voc.h"

namespace {

using namespace std::string_literals;

// The pointer reaches into the string's own buffer, so it is good only while that string lives and
// is not changed.
const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

TEST(VocHeader, AsWrittenItIsRecognisedAndPointsAtItsFirstBlock) {
  uint8_t header[kVocFileHeaderBytes];
  VocWriteFileHeader(header, 26, kVocVersion110);
  EXPECT_TRUE(VocSignatureMatches(header));
  EXPECT_EQ(VocDataOffset(header), 26);
  // Numbers lie low byte first: offset 26 is 1A 00 and version 010Ah is 0A 01. The s suffix is
  // needed because a plain literal would end at the 00 byte when made into a string.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), sizeof header),
            "Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11"s);
  // The check word is the version's complement plus 1234h, cut to 16 bits: for 0114h that is FEEBh
  // + 1234h = 1111Fh, kept as 111Fh.
  EXPECT_EQ(VocVersionCheck(kVocVersion120), 0x111F);

  header[0] = 'c';  // letter case counts
  EXPECT_FALSE(VocSignatureMatches(header));
}

TEST(VocFindBlock, TellsAWholeBlockATerminatorAndACutOne) {
  struct Case {
    const char* what;
    std::string chain;
    uint32_t position;
    VocBlockFound found;
    uint8_t type;
    uint32_t payload_bytes;
    uint32_t next_position;
  };
  // Positions count the 4-byte block header: a payload of 3 at position 0 puts the next block at
  // 7, and the block at 6 with 1 byte leads to 11. The length 010000h has zeros in its two low
  // bytes, so a reader that dropped the third would take the block for a whole one of length 0.
  const Case cases[] = {
      {"a whole block", VocBlock(1, "abc") + VocTerminator(), 0, kVocFoundBlock, 1, 3, 7},
      {"a block of length 0", VocBlock(7, ""), 0, kVocFoundBlock, 7, 0, 4},
      {"the block behind the first", VocBlock(1, "ab") + VocBlock(200, "x"), 6, kVocFoundBlock, 200,
       1, 11},
      {"a terminator", VocBlock(1, "abc") + VocTerminator(), 7, kVocFoundTerminator, 0, 0, 0},
      {"the end of the bytes", VocBlock(1, "abc"), 7, kVocFoundTerminator, 0, 0, 0},
      {"a header cut after 3 bytes", "\x01\x05\x00"s, 0, kVocFoundCut, 0, 0, 0},
      {"a payload cut", VocRawBlock(1, 10, "abc"), 0, kVocFoundCut, 0, 0, 0},
      {"a 24-bit length", VocRawBlock(1, 0x010000, ""), 0, kVocFoundCut, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VocBlockAt block = {};
    // A wrong verdict ends the test here, before fields that may not have been filled in are
    // compared.
    ASSERT_EQ(
        VocFindBlock(Bytes(c.chain), static_cast<uint32_t>(c.chain.size()), c.position, &block),
        c.found);
    // For a terminator or a cut block the zeros in the table are fillers; what block holds then is
    // not tested.
    if (c.found != kVocFoundBlock) continue;
    EXPECT_EQ(block.type, c.type);
    EXPECT_EQ(block.payload_position, c.position + kVocBlockHeaderBytes);
    EXPECT_EQ(block.payload_bytes, c.payload_bytes);
    EXPECT_EQ(block.next_position, c.next_position);
  }
  // Three different bytes show up any mistake in their order. The temporary string lasts until the
  // end of the full expression, so the pointer from Bytes is still good during the call.
  EXPECT_EQ(VocBlockLength(Bytes(VocRawBlock(1, 0x123456, ""))), 0x123456u);
}

}  // namespace
