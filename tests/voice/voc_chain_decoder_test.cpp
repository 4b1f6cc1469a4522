// The chain decoder on its own: rates, codecs with hand-computed sample
// values, and the block walk, including hostile chains. Chains are copied
// into buffers of exactly their size, so a read past the end shows under
// AddressSanitizer.
#include "drivers/voice/voc_chain_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/voc_writer.h"

namespace {

// Builds VOC chains from single blocks, decodes them and compares samples, formats and markers
// with values worked out by hand. DecodeFresh resets a new decoder and passes the chain to
// DecodeChain, which pulls one piece after another into a Decoded until the chain ends or the call
// limit is reached. Rate, codec and ADPCM state live in the decoder, so the test of carry-over
// calls DecodeChain twice on one decoder without a reset between. The rate and companding
// functions are also tested directly, without a chain.
struct Decoded {
  std::vector<int16_t> samples;    // interleaved as decoded
  // Silence is delivered as sound pieces too, and a block of more than 300 frames adds several
  // entries, so the size counts pieces and not blocks.
  std::vector<VocFormat> formats;  // format of each sound piece, in order
  std::vector<uint16_t> markers;
  // Stays false when the call limit stopped the decoding before the end of the chain.
  bool ended = false;
};

// Decodes the chain to its end (or until max_calls pieces), appending to out.
void DecodeChain(VocChainDecoder* decoder, const std::vector<uint8_t>& chain, Decoded* out,
                 uint32_t max_calls = 100000) {
  VocDecoderStartChain(decoder, chain.data(), static_cast<uint32_t>(chain.size()));
  // Room for 300 frames of two channels, the most one call may deliver here.
  int16_t frames[2 * 300];
  for (uint32_t call = 0; call < max_calls; ++call) {
    const VocPiece piece = VocDecodeNext(decoder, frames, 300);
    if (piece.kind == kVocPieceEnd) {
      out->ended = true;
      return;
    }
    if (piece.kind == kVocPieceMarker) out->markers.push_back(piece.marker_value);
    if (piece.kind == kVocPieceSound) {
      // An empty sound piece would let a caller loop without getting any further, so each one must
      // bring at least one frame.
      EXPECT_GE(piece.frames, 1u);
      EXPECT_LE(piece.frames, 300u);
      // A frame holds one sample per channel, so 2 stereo frames append 4 samples.
      out->samples.insert(out->samples.end(), frames,
                          frames + piece.frames * piece.format.channels);
      out->formats.push_back(piece.format);
    }
  }
}

// Copies by the string's length, so zero bytes inside a chain are kept.
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

Decoded DecodeFresh(const std::string& chain, uint32_t max_calls = 100000) {
  VocChainDecoder decoder;
  VocDecoderReset(&decoder);
  Decoded out;
  // A named copy, since the decoder is given a bare pointer to these bytes and reads them during
  // the whole decoding.
  const std::vector<uint8_t> bytes = Bytes(chain);
  DecodeChain(&decoder, bytes, &out, max_calls);
  return out;
}

// Unsigned 8-bit samples are centred on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 127 *
// 256 = 32512.
std::vector<int16_t> From8Bit(const std::vector<int>& samples) {
  std::vector<int16_t> out;
  for (int sample : samples) out.push_back(static_cast<int16_t>((sample - 128) * 256));
  return out;
}

std::string Data(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(VocRates, FromTimeConstants) {
  struct Case {
    uint8_t time_constant;
    uint32_t rate_hz;
  };
  // The rate is 1000000 / (256 - constant), rounded down: 0x83 is 131 and gives 1000000 / 125 =
  // 8000, and 0xA6 is 166 and gives 1000000 / 90 = 11111.
  const Case cases[] = {{0x83, 8000},  {0x9C, 10000}, {0xA5, 10989}, {0xA6, 11111},  {0xD2, 21739},
                        {0xD3, 22222}, {0xE9, 43478}, {0x00, 3906},  {0xFF, 1000000}};
  for (const Case& c : cases) {
    EXPECT_EQ(VocRateFromTimeConstant(c.time_constant), c.rate_hz) << int(c.time_constant);
  }
}

TEST(VocRates, FromExtendedTimeConstantsAndClamped) {
  struct Case {
    uint16_t time_constant16;
    uint32_t channels;
    uint32_t rate_hz;
  };
  // The rate is 256000000 / (channels * (65536 - constant)), rounded down. 0xE954 is 59732, which
  // leaves 5804: 44107 Hz for mono and, with the divisor doubled, 22053 Hz for stereo.
  const Case cases[] = {
      {0xE954, 1, 44107}, {0xE954, 2, 22053},
      {0xD300, 1, 22222}, {0xFFFF, 2, kVocMaxRateHz},  // 128 MHz asked
      {0x0000, 2, 1953},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VocRateFromExtended(c.time_constant16, c.channels), c.rate_hz)
        << c.time_constant16 << " x" << c.channels;
  }
  EXPECT_EQ(VocClampRate(0), kVocMinRateHz);
  EXPECT_EQ(VocClampRate(44100), 44100u);
  // The argument is wider than any 16-bit rate, and the largest 32-bit value must be cut to the
  // maximum, not wrapped.
  EXPECT_EQ(VocClampRate(0xFFFFFFFFull), kVocMaxRateHz);
}

TEST(VocCodecs, AlawAndMulawValues) {
  struct Case {
    uint8_t code;
    int16_t alaw, mulaw;
  };
  // Codes that differ only in the top bit give the same magnitude with opposite signs. A-law has
  // no zero, its smallest values being 8 and -8, while mu-law has two codes for it, 0xFF and 0x7F.
  // Worked mu-law example: 0x80 inverted is 0x7F, exponent 7 and mantissa 15, so (15 * 8 + 132) *
  // 128 - 132 = 32124.
  const Case cases[] = {
      {0xD5, 8, 716},      {0x55, -8, -716},      {0xAA, 32256, 5372}, {0x2A, -32256, -5372},
      {0x80, 5504, 32124}, {0x00, -5504, -32124}, {0xFF, 848, 0},      {0x7F, -848, 0},
      {0xFE, 880, 8},      {0x7E, -880, -8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VocAlawToLinear(c.code), c.alaw) << "A-law " << int(c.code);
    EXPECT_EQ(VocMulawToLinear(c.code), c.mulaw) << "mu-law " << int(c.code);
  }
}

// Sample values worked out by hand from the card's arithmetic (see the
// decoder's header): each case is a reference byte and data bytes.
TEST(VocCodecs, CreativeAdpcmVariants) {
  struct Case {
    const char* name;
    uint8_t pack;
    std::vector<uint8_t> data;  // reference byte first
    std::vector<int> samples;   // unsigned 8-bit
  };
  // The first case traced: the high nibble comes first, its top bit is the sign, and a step is m *
  // 2^level plus half of 2^level, rounded down. From 128 the codes 7, 7, 7 add 7, 15 and 30 at
  // levels 0, 1 and 2, giving 135, 150 and 180. The 0 at level 3 still adds 4 and lowers the level
  // to 2, F subtracts 30, and 8 at level 3 subtracts 4, which ends at 150.
  const Case cases[] = {
      // 4-bit: 7 at level 0 is +7, level rises on m >= 5, 0 lowers it.
      {"4-bit", 1, {0x80, 0x77, 0x70, 0xF8}, {135, 150, 180, 184, 154, 150}},
      {"4-bit top clamp", 1, {0xFA, 0x77}, {255, 255}},
      {"4-bit bottom clamp", 1, {0x02, 0xFF}, {0, 0}},
      // 2.6-bit: three codes, the third one's low bit 0; level 4 steps 10m+5.
      {"2.6-bit",
       2,
       {0x80, 0x6F, 0x6C, 0x7F, 0x7F},
       {131, 138, 128, 142, 170, 175, 203, 168, 143, 178, 143, 118}},
      // 2-bit: magnitudes 1,3,6,12,24,48 going up; 0 lowers the level.
      {"2-bit",
       3,
       {0x80, 0x55, 0x5F, 0x00},
       {129, 132, 138, 150, 174, 222, 174, 126, 142, 150, 154, 156}},
  };
  for (const Case& c : cases) {
    // The reference byte only seeds the decoder and gives no sample, so four data bytes yield 6, 9
    // or 12 samples by the width of the code.
    const Decoded out = DecodeFresh(VocSoundBlock(0xA6, c.pack, Data(c.data)) + VocTerminator());
    EXPECT_EQ(out.samples, From8Bit(c.samples)) << c.name;
    ASSERT_FALSE(out.formats.empty()) << c.name;
    EXPECT_EQ(out.formats[0].rate_hz, 11111u) << c.name;
    EXPECT_EQ(out.formats[0].codec, c.pack) << c.name;
  }
}

TEST(VocCodecs, PcmAndCompandedBlocks) {
  const std::vector<int16_t> pcm16 = {0, 1, -1, 32767, -32768, 1234};
  const std::string chain = VocSoundBlock(0xD3, 0, Data({0x00, 0x80, 0xFF})) +
                            VocNewFormatBlock(44100, 16, 1, kVocCodecPcm16, VocPcm16Data(pcm16)) +
                            VocNewFormatBlock(8000, 8, 1, kVocCodecAlaw, Data({0xD5, 0xAA})) +
                            VocNewFormatBlock(8000, 8, 1, kVocCodecMulaw, Data({0x80, 0xFF})) +
                            VocTerminator();
  const Decoded out = DecodeFresh(chain);
  // The 8-bit bytes 0x00, 0x80 and 0xFF widened to 16 bits; the 16-bit samples after them must
  // come through unchanged, both extremes included.
  std::vector<int16_t> expected = {-32768, 0, 32512};
  expected.insert(expected.end(), pcm16.begin(), pcm16.end());
  expected.insert(expected.end(), {8, 32256, 32124, 0});
  EXPECT_EQ(out.samples, expected);
  EXPECT_TRUE(out.ended);
}

TEST(VocCodecs, AdpcmStateCarriesOverContinuationAndChains) {
  // One 2-bit block cut in three: a type 2 in the same chain, and a type 2
  // at the start of the next chain, continue ref and level.
  const Decoded whole =
      DecodeFresh(VocSoundBlock(0xA6, 3, Data({0x80, 0x55, 0x5F, 0x00})) + VocTerminator());
  VocChainDecoder decoder;
  VocDecoderReset(&decoder);
  Decoded split;
  DecodeChain(&decoder,
              Bytes(VocSoundBlock(0xA6, 3, Data({0x80, 0x55})) +
                    VocContinuationBlock(Data({0x5F})) + VocTerminator()),
              &split);
  // The same decoder without a reset: this chain opens with a continuation, which has no reference
  // byte, so 0x00 decodes correctly only from the level and reference left by the chain before.
  DecodeChain(&decoder, Bytes(VocContinuationBlock(Data({0x00})) + VocTerminator()), &split);
  EXPECT_EQ(split.samples, whole.samples);
  ASSERT_EQ(split.formats.size(), 3u);
  // A continuation block carries no rate of its own, so the rate must survive the change of chain
  // as well.
  EXPECT_EQ(split.formats[2].rate_hz, 11111u);

  // A new type 1 starts afresh from its own reference, level 0.
  Decoded reseeded = DecodeFresh(VocSoundBlock(0xA6, 3, Data({0x80, 0x55})) +
                                 VocSoundBlock(0xA6, 3, Data({0x80, 0x55})) + VocTerminator());
  // Had the state carried over, the second half would go on from 150 instead of repeating the
  // first.
  EXPECT_EQ(reseeded.samples, From8Bit({129, 132, 138, 150, 129, 132, 138, 150}));
}

TEST(VocBlocks, ExtendedAndNewFormatSetRateAndChannels) {
  // Type 8 gives rate, channels and codec of the next type 1 (whose own TC
  // and pack are ignored); the type 1 after it is mono again.
  const std::string chain =
      VocExtendedBlock(0xE954, 0, 1) + VocSoundBlock(0x00, 3, Data({0x10, 0x20, 0x30, 0x40})) +
      VocSoundBlock(0x83, 0, Data({0x90})) +
      VocNewFormatBlock(32000, 16, 2, kVocCodecPcm16, VocPcm16Data({100, -100, 200, -200})) +
      VocTerminator();
  // The constant 0xE954 with two channels gives 22053 Hz. The pack of 3 in the type 1 block would
  // mean 2-bit ADPCM, yet its four bytes must come out as two plain 8-bit stereo frames.
  const Decoded out = DecodeFresh(chain);
  ASSERT_EQ(out.formats.size(), 3u);
  EXPECT_EQ(out.formats[0].rate_hz, 22053u);
  EXPECT_EQ(out.formats[0].channels, 2u);
  EXPECT_EQ(out.formats[1].rate_hz, 8000u);
  EXPECT_EQ(out.formats[1].channels, 1u);
  EXPECT_EQ(out.formats[2].rate_hz, 32000u);
  EXPECT_EQ(out.formats[2].channels, 2u);
  const std::vector<int16_t> expected = {(0x10 - 128) * 256,
                                         (0x20 - 128) * 256,
                                         (0x30 - 128) * 256,
                                         (0x40 - 128) * 256,
                                         (0x90 - 128) * 256,
                                         100,
                                         -100,
                                         200,
                                         -200};
  EXPECT_EQ(out.samples, expected);
}

TEST(VocBlocks, StereoFrameSplitAcrossContinuationStaysAligned) {
  // Three bytes are one and a half stereo frames. The left sample 3 has to wait for the 4 in the
  // next block; dropping it or starting a new frame there would swap the channels from then on.
  const std::string chain = VocNewFormatBlock(22050, 8, 2, kVocCodecPcm8, Data({1, 2, 3})) +
                            VocContinuationBlock(Data({4, 5, 6})) + VocTerminator();
  const Decoded out = DecodeFresh(chain);
  const std::vector<int16_t> expected = From8Bit({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(out.samples, expected);
}

TEST(VocBlocks, SilenceLastsNPlusOnePeriodsAtItsOwnRate) {
  const Decoded out = DecodeFresh(VocSoundBlock(0xD3, 0, Data({0xC0})) +
                                  VocSilenceBlock(999, 0x83) + VocTerminator());
  // 1000 frames make pieces of 300, 300, 300 and 100, which with the sound are five.
  ASSERT_EQ(out.formats.size(), 5u);  // the sound, then 1000 frames in pieces of at most 300
  EXPECT_EQ(out.formats[0].rate_hz, 22222u);
  EXPECT_EQ(out.formats[1].rate_hz, 8000u);
  ASSERT_EQ(out.samples.size(), 1001u);
  for (size_t i = 1; i < out.samples.size(); ++i) ASSERT_EQ(out.samples[i], 0);
}

TEST(VocBlocks, RepeatsPlayCountPlusOneTimesAndNest) {
  const std::string sound = VocSoundBlock(0xD3, 0, Data({0xA0}));
  struct Case {
    const char* name;
    std::string chain;
    size_t samples, markers;
  };
  // Counts multiply when nested: the outer loop runs twice and the inner one three times, so the
  // sound plays 6 times, while the marker outside the inner loop is seen only twice.
  const Case cases[] = {
      {"count 0 plays once", VocRepeatBlock(0) + sound + VocEndRepeatBlock(), 1, 0},
      {"count 2 plays three times", VocRepeatBlock(2) + sound + VocEndRepeatBlock(), 3, 0},
      {"nested 1 x 2",
       VocRepeatBlock(1) + VocMarkerBlock(7) + VocRepeatBlock(2) + sound + VocEndRepeatBlock() +
           VocEndRepeatBlock(),
       6, 2},
      {"end repeat without repeat", sound + VocEndRepeatBlock() + sound, 2, 0},
      {"loop cut by the end of the chain", VocRepeatBlock(5) + sound, 1, 0},
      {"deeper than the stack: inner loops once",
       std::string() + VocRepeatBlock(1) +
           [] {
             std::string s;
             // The outer loop already takes one level, so this many more go one deeper than the
             // stack. The outer loop must still play its two passes.
             for (int i = 0; i < int(kVocRepeatDepth); ++i) s += VocRepeatBlock(0);
             return s;
           }() +
           sound +
           [] {
             std::string s;
             for (int i = 0; i < int(kVocRepeatDepth); ++i) s += VocEndRepeatBlock();
             return s;
           }() +
           VocEndRepeatBlock(),
       2, 0},
  };
  for (const Case& c : cases) {
    // The terminator is added here for each case, so the loop that is cut short meets it before
    // any end of repeat and plays once.
    const Decoded out = DecodeFresh(c.chain + VocTerminator());
    EXPECT_EQ(out.samples.size(), c.samples) << c.name;
    EXPECT_EQ(out.markers.size(), c.markers) << c.name;
    EXPECT_TRUE(out.ended) << c.name;
  }
}

TEST(VocBlocks, EndlessRepeatNeverEndsButEveryCallReturns) {
  // With sound: sound keeps coming.
  const Decoded with_sound =
      DecodeFresh(VocRepeatBlock(0xFFFF) + VocSoundBlock(0xD3, 0, Data({0xA0, 0xA1})) +
                      VocEndRepeatBlock() + VocTerminator(),
                  1000);
  // Only the limit of 1000 pieces stopped the decoding; a count of 0xFFFF repeats without end.
  EXPECT_FALSE(with_sound.ended);
  EXPECT_GT(with_sound.samples.size(), 500u);

  // Without sound: a pass that begins no sound or silence ends its loop
  // (the DOS driver walks the same way), so the sound after it plays and
  // the chain ends; markers in the pass are reported once.
  struct Case {
    const char* name;
    std::string before;
    size_t markers;
  };
  const Case cases[] = {
      {"text and marker 0",
       VocRepeatBlock(0xFFFF) + VocTextBlock("x") + VocMarkerBlock(0) + VocEndRepeatBlock(), 0},
      {"markers", VocRepeatBlock(0xFFFF) + VocMarkerBlock(5) + VocEndRepeatBlock(), 1},
      {"an empty body x300", VocRepeatBlock(299) + VocEndRepeatBlock(), 0},
      {"nested empty loops",
       VocRepeatBlock(0xFFFF) + VocRepeatBlock(0xFFFF) + VocEndRepeatBlock() + VocEndRepeatBlock(),
       0},
      {"an empty block of sound",
       VocRepeatBlock(0xFFFF) + VocSoundBlock(0xD3, 0, "") + VocEndRepeatBlock(), 0},
  };
  for (const Case& c : cases) {
    // The appended sound gives the 2 samples checked below, and they appear only if the walk gets
    // out of the loop before it.
    const Decoded out =
        DecodeFresh(c.before + VocSoundBlock(0xD3, 0, Data({0xA0, 0xA1})) + VocTerminator());
    EXPECT_TRUE(out.ended) << c.name;
    EXPECT_EQ(out.samples.size(), 2u) << c.name;
    EXPECT_EQ(out.markers.size(), c.markers) << c.name;
  }
}

TEST(VocBlocks, AnyNumberOfSoundlessBlocksAroundSoundsStillPlaysThem) {
  std::string text, markers;
  for (int i = 0; i < 3000; ++i) text += VocTextBlock("page");
  for (int i = 0; i < 300; ++i) markers += VocMarkerBlock(9);
  const std::string sound = VocSoundBlock(0xD3, 0, Data({0xA0, 0xA1, 0xA2}));
  // Long runs without sound must not pass for the end of the chain: both sounds play, 2 * 3 = 6
  // samples, and each of the 300 markers is reported although all have the same value.
  const Decoded out = DecodeFresh(text + sound + markers + sound + text + VocTerminator());
  EXPECT_TRUE(out.ended);
  EXPECT_EQ(out.samples.size(), 6u);
  EXPECT_EQ(out.markers.size(), 300u);
}

TEST(VocBlocks, MarkersReportedExceptTheDriversOwnWords) {
  // Just 0 and 0xFFFF are withheld; 0xFFFE next to them is reported like any other value.
  const Decoded out = DecodeFresh(VocMarkerBlock(1) + VocMarkerBlock(0) + VocMarkerBlock(0xFFFF) +
                                  VocMarkerBlock(0xFFFE) + VocTerminator());
  EXPECT_EQ(out.markers, (std::vector<uint16_t>{1, 0xFFFE}));
}

TEST(VocBlocks, UnknownTypesCodecsAndShortPayloadsAreSkipped) {
  // Placed last in the chain, so it plays only if each block before it was stepped over by exactly
  // its length.
  const std::string good = VocSoundBlock(0xD3, 0, Data({0x90}));
  const std::string chain = VocBlock(200, "junk") + VocTextBlock("hello") +
                            VocSoundBlock(0xD3, 9, Data({1, 2, 3})) +  // unknown pack
                            VocContinuationBlock(Data({4, 5})) +       // ...and its continuation
                            VocNewFormatBlock(8000, 16, 1, 0x0200, "ab") +  // a codec not played
                            VocNewFormatBlock(8000, 8, 3, kVocCodecPcm8, "abc") +  // three channels
                            VocBlock(1, "\x01") +      // sound without its pack byte
                            VocBlock(3, "\x01\x02") +  // silence too short
                            VocBlock(8, "\x01") +
                            VocBlock(9, "short") +  // extended, new format too short
                            VocBlock(6, "") +       // repeat without count
                            good + VocTerminator();
  const Decoded out = DecodeFresh(chain);
  // The continuation of the unknown pack must be dropped with it, or its bytes 4 and 5 would show
  // up here as samples.
  EXPECT_EQ(out.samples, From8Bit({0x90}));
  EXPECT_TRUE(out.ended);
}

TEST(VocBlocks, ChainsEndAtTheirBytesWhateverTheyClaim) {
  const std::string sound = VocSoundBlock(0xD3, 0, Data({0x90, 0x91}));
  struct Case {
    const char* name;
    std::string chain;
    std::vector<int> samples;
  };
  // A block header is one type byte and three length bytes. A block that claims more than the
  // chain holds gives no sound at all, not even from the bytes present: the one claiming 100 bytes
  // has two samples, and neither is played.
  const Case cases[] = {
      {"no terminator", sound, {0x90, 0x91}},
      {"header cut after 1 byte", sound + "\x01", {0x90, 0x91}},
      {"header cut after 3 bytes", sound + std::string("\x01\x10\x00", 3), {0x90, 0x91}},
      {"length past the end",
       sound + VocRawBlock(1, 100, std::string("\xD3\x00\x80\x80", 4)),
       {0x90, 0x91}},
      {"huge length", sound + VocRawBlock(2, 0xFFFFFF, "\x80"), {0x90, 0x91}},
      {"terminator stops the walk", sound + VocTerminator() + sound, {0x90, 0x91}},
      {"empty chain", "", {}},
  };
  for (const Case& c : cases) {
    const Decoded out = DecodeFresh(c.chain);
    EXPECT_EQ(out.samples, From8Bit(c.samples)) << c.name;
    EXPECT_TRUE(out.ended) << c.name;
  }
}

TEST(VocBlocks, OddSixteenBitByteAndEmptyBlocksAreHarmless) {
  const Decoded out =
      DecodeFresh(VocNewFormatBlock(44100, 16, 1, kVocCodecPcm16, std::string("\x10\x00\x20", 3)) +
                  VocSoundBlock(0xD3, 1, "") + VocContinuationBlock("") + VocTerminator());
  // The low byte comes first, so 0x10 0x00 is 16. The leftover 0x20 is half a sample and gives
  // nothing, nor does the ADPCM block that lacks even its reference byte.
  EXPECT_EQ(out.samples, (std::vector<int16_t>{0x10}));
  EXPECT_TRUE(out.ended);
}

}  // namespace
