// The DOS converter's conversions on the in-memory platform: the pages it
// writes (read back by the tests' own page reader), what it takes in, and
// that a failure leaves every file as it was; and the conversion loop over
// parts of its own.
#include "vocconv/page/page_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/voice/voc_chain_decoder.h"
#include "fixtures/voc_writer.h"
#include "platform/dos_services.h"
#include "platform/fake/fake_platform.h"
#include "tests/vocconv/page_layout.h"
#include "vocconv/page/page_writer.h"
#include "vocconv/page/pcm_resampler.h"

namespace {

using kit_test::PageLayout;
using kit_test::ReadPageLayout;

// Each test puts files on the in-memory disk, runs Convert with the words of a command line and
// compares what came back and what the disk then holds. Convert parses the words, passes the
// request to ConvertPage and gathers the outcome, the hooks reaching it through the globals Notes
// and Pieces. The WAV inputs are built here from little-endian fields, the VOC inputs from the
// fixture library's blocks. The last test leaves the files out and drives the resampler alone, in
// the order start, push, finish.
std::string Le16(uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(uint32_t v) {
  return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// A PCM WAV file, written byte by byte; extra chunks before the format.
std::string Wav(uint32_t rate_hz, uint16_t channels, uint16_t bits, const std::string& data,
                uint16_t format_tag = 1, uint32_t data_length = 0xFFFFFFFF) {
  // Bytes of one frame over all channels: 2 channels of 16 bits give 4, so at 44,100 Hz the byte
  // rate field becomes 176,400.
  const uint16_t frame = static_cast<uint16_t>(channels * bits / 8);
  std::string fmt = Le16(format_tag) + Le16(channels) + Le32(rate_hz) + Le32(rate_hz * frame) +
                    Le16(frame) + Le16(bits);
  // The length field says 3 although 4 bytes follow it, so a reader that skips by the length alone
  // lands on the pad byte and misses the format chunk.
  std::string list = "LIST" + Le32(3) + "abc" + std::string(1, '\0');  // odd: padded
  // The default data_length stands for the true size of data; another value goes into the chunk
  // header as given, even where it disagrees with the bytes that follow.
  std::string body = "WAVE" + list + "fmt " + Le32(static_cast<uint32_t>(fmt.size())) + fmt +
                     "data" + Le32(data_length == 0xFFFFFFFF ? data.size() : data_length) + data;
  // The RIFF length counts what follows it, the WAVE tag included, but not its own 8 bytes of tag
  // and length.
  return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

// The cast keeps the two's complement bits: -10000 becomes 55,536 (0xD8F0) and is stored as F0 D8.
std::string Pcm16(const std::vector<int16_t>& samples) {
  std::string out;
  for (int16_t s : samples) out += Le16(static_cast<uint16_t>(s));
  return out;
}

// What one run left behind. The error text is copied out of the converter's buffer, so it outlives
// the run.
struct Conversion {
  bool converted = false;
  std::string error;
  std::vector<std::string> notes;
  PageReport report = {};
  int pieces = 0;  // times the program could act on a break
};

// The note hook gets only the line, so it finds its list through this pointer. Convert must set it
// before ConvertPage runs, and it is of use only during that run, as it points into that run's own
// result.
std::vector<std::string>* Notes = nullptr;
int Pieces = 0;
void CollectNote(const char* line) {
  Notes->push_back(line);
}

// The words leave out the program's name and must form a conversion request; help and usage errors
// belong to the command line's own tests. Both globals are set afresh here, so that counts and
// notes of an earlier run in the same test don't leak into this one.
Conversion Convert(std::vector<const char*> words) {
  Conversion result;
  PageRequest request;
  ShortText error;
  EXPECT_EQ(ParsePageCommandLine(static_cast<int>(words.size()), words.data(), &request, &error),
            kPageCommandConvert);
  Notes = &result.notes;
  Pieces = 0;
  const PageHooks hooks = {CollectNote, [] { ++Pieces; }};
  result.converted = ConvertPage(request, hooks, &result.report, &error);
  result.pieces = Pieces;
  result.error = error.bytes;
  return result;
}

class PageConversion : public testing::Test {
 protected:
  // The reset comes first, so that no file or disk limit of an earlier test remains. Bare names
  // such as IN.VOC then resolve in /SOUNDS, which has to exist before it becomes the current
  // folder.
  void SetUp() override {
    FakeReset();
    FakeAddDirectory("/SOUNDS");
    FakeSetCurrentDirectory("/SOUNDS");
  }
  static std::string File(const std::string& path) { return FakeFileBytes(path); }
  // Every block holds at most 32,768 bytes, whole frames, one sound block
  // first; the terminator ends the file.
  static void ExpectPlayableWhole(const PageLayout& page, size_t frame_bytes) {
    // These two checks guard the indexing below: without a sound block and a terminator, blocks[0]
    // and back() would have nothing to stand on. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    ASSERT_TRUE(page.header_ok);
    ASSERT_GE(page.blocks.size(), 2u);
    EXPECT_TRUE(page.blocks[0].type == 1 || page.blocks[0].type == 9);
    // The last block is left out, because the terminator is a single byte with neither length nor
    // samples and is checked after the loop.
    for (size_t i = 0; i + 1 < page.blocks.size(); ++i) {
      EXPECT_LE(page.blocks[i].total_bytes, 32768u) << "block " << i;
      if (i > 0) {
        EXPECT_EQ(page.blocks[i].type, 2) << "block " << i;
      }
      // Type and length take 4 bytes; a type 1 block adds 2 of its own before the samples, a type
      // 9 block 12. A full type 9 block of 32,768 bytes thus holds 32,752 sample bytes, or 8,188
      // frames of 4 bytes.
      const size_t header = i > 0 ? 4 : page.blocks[0].type == 1 ? 6 : 16;
      EXPECT_EQ((page.blocks[i].total_bytes - header) % frame_bytes, 0u) << "block " << i;
    }
    EXPECT_EQ(page.blocks.back().type, 0);
    EXPECT_EQ(page.trailing_bytes, 0u);
  }
};

TEST_F(PageConversion, OneBlockVocBecomesBlocksThatPlayWholeWithTheSamplesUnchanged) {
  std::string samples;
  // As 7 is odd, the pattern passes through all 256 byte values before it repeats, so a sample
  // lost or doubled where two blocks meet shifts everything after it and shows in the comparison.
  for (int i = 0; i < 100000; ++i) samples += static_cast<char>(i * 7);
  // The time constant gives the rate as 1,000,000 / (256 - 166) = 11,111 Hz.
  FakeAddFile("/SOUNDS/BIG.VOC",
              VocFileHeader() + VocSoundBlock(166, 0, samples) + VocTerminator());  // 11,111 Hz
  const Conversion c = Convert({"BIG.VOC", "PAGE.VOC"});
  ASSERT_TRUE(c.converted) << c.error;
  const PageLayout page = ReadPageLayout(File("/SOUNDS/PAGE.VOC"));
  ExpectPlayableWhole(page, 1);
  // Three full blocks take at most 32,762 + 32,764 + 32,764 = 98,290 samples, the first one having
  // the longer header, so the last 1,710 need a fourth.
  EXPECT_EQ(page.blocks.size(), 5u);  // 4 blocks of sound, the terminator
  EXPECT_EQ(page.time_constant, 166);
  EXPECT_EQ(page.samples, samples);  // at its own rate the sound passes through untouched
  EXPECT_EQ(c.report.blocks, 4u);
  EXPECT_EQ(c.report.frames, 100000u);
  EXPECT_TRUE(c.notes.empty());
  // The whole division gives 97, so on average no more than about 1,024 frames may pass between
  // two chances to stop.
  EXPECT_GE(c.pieces, 100000 / 1024);  // a break is heard all along
}

TEST_F(PageConversion, SixteenBitStereoWavBecomesAPageEveryCardPlays) {
  std::vector<int16_t> frames;
  // One second at a constant level in each channel: resampling can't change such a level, so every
  // output sample has one exact expected value.
  for (int i = 0; i < 44100; ++i) {
    frames.push_back(static_cast<int16_t>(20000));
    frames.push_back(static_cast<int16_t>(-10000));
  }
  FakeAddFile("/SOUNDS/TUNE.WAV", Wav(44100, 2, 16, Pcm16(frames)));
  const Conversion c = Convert({"TUNE.WAV", "PAGE.VOC"});
  ASSERT_TRUE(c.converted) << c.error;
  const PageLayout page = ReadPageLayout(File("/SOUNDS/PAGE.VOC"));
  ExpectPlayableWhole(page, 1);
  // 1,000,000 / (256 - 210) = 21,739. The next constant, 211, would give 22,222 Hz, above the
  // 22,050 Hz limit of a default page.
  EXPECT_EQ(page.time_constant, 210);  // 21,739 Hz
  EXPECT_NEAR(static_cast<double>(page.samples.size()), 21739.0, 2);
  // The two channels are averaged: (20000 - 10000) / 2 = 5000 is 8-bit 148.
  for (size_t i = 0; i < page.samples.size(); ++i) {
    // 5000 / 256 is 19.53, and 128 more makes 147.53, so 148 also proves that the sample is
    // rounded; cutting it off would give 147.
    ASSERT_EQ(static_cast<uint8_t>(page.samples[i]), 148) << "sample " << i;
  }
  EXPECT_TRUE(c.notes.empty());
}

TEST_F(PageConversion, AskedFormatsWriteTypeNineAndSayWhichCardsPlayThem) {
  struct Case {
    std::vector<const char*> words;
    uint32_t bits, channels, rate_hz;
  };
  // The first row gives no rate, and a type 9 block can then keep the input's 8,000 Hz. All rows
  // write the same OUT.VOC, so from the second row on they need -f.
  const Case cases[] = {
      {{"-b", "16", "-c", "2", "-f", "IN.WAV", "OUT.VOC"}, 16, 2, 8000},  // the input's rate
      {{"-c", "2", "-r", "11025", "-f", "IN.WAV", "OUT.VOC"}, 8, 2, 11025},
      {{"-b", "16", "-r", "8000", "-f", "IN.WAV", "OUT.VOC"}, 16, 1, 8000},
  };
  std::vector<int16_t> mono(8000, 1234);
  FakeAddFile("/SOUNDS/IN.WAV", Wav(8000, 1, 16, Pcm16(mono)));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << "-bit " << c.channels << " at " << c.rate_hz);
    const Conversion done = Convert(c.words);
    ASSERT_TRUE(done.converted) << done.error;
    const PageLayout page = ReadPageLayout(File("/SOUNDS/OUT.VOC"));
    ExpectPlayableWhole(page, c.bits / 8 * c.channels);
    EXPECT_EQ(page.blocks[0].type, 9);
    EXPECT_EQ(page.version, 0x0114);
    EXPECT_EQ(page.bits, c.bits);
    EXPECT_EQ(page.channels, c.channels);
    EXPECT_EQ(page.rate_hz, c.rate_hz);
    // The codec field has to agree with the sample width: 4 marks signed 16-bit PCM, 0 unsigned
    // 8-bit PCM.
    EXPECT_EQ(page.codec, c.bits == 16 ? 4 : 0);
    EXPECT_EQ(done.notes.size(), 1u);
    // The input lasts exactly one second, so the size is exact too: 11,025 frames of two 8-bit
    // channels make 22,050 bytes.
    EXPECT_EQ(page.samples.size(), static_cast<size_t>(c.rate_hz) * c.bits / 8 * c.channels);
  }
}

TEST_F(PageConversion, VocBlocksOfEveryPlayedKindArriveInOrder) {
  struct Case {
    const char* what;
    std::string chain;
    std::string samples;
  };
  // A pass of a repeat leaves the format it ends in to the next: here an
  // extended block pending before the repeat makes the first pass end
  // stereo, so the second pass's 1-byte continuation is no frame, and the
  // third pass, ending mono like the second, hears it again.
  const std::string tail_of_pass = VocContinuationBlock("\xA0") + VocSoundBlock(131, 0, "");
  const Case cases[] = {
      // 8000 Hz throughout: 10 samples, 5 in a continuation, a silence of
      // 4, a marker and a text, a repeat of 3 samples played twice, 8-bit
      // type 9.
      {"every kind",
       VocSoundBlock(131, 0, std::string(10, '\x90')) +
           VocContinuationBlock(std::string(5, '\xA0')) + VocSilenceBlock(3, 131) +
           VocMarkerBlock(7) + VocTextBlock("hi") + VocRepeatBlock(1) +
           VocSoundBlock(131, 0, std::string(3, '\xB0')) + VocEndRepeatBlock() +
           VocNewFormatBlock(8000, 8, 1, 0, std::string(2, '\xC0')) + VocTerminator() +
           VocSoundBlock(131, 0, std::string(50, '\x10')),  // after the terminator: never played
       std::string(10, '\x90') + std::string(5, '\xA0') + std::string(4, '\x80') +
           std::string(6, '\xB0') + std::string(2, '\xC0')},
      {"a silent pass that the next pass is not",
       VocSoundBlock(131, 0, "\x90") + VocExtendedBlock(VocTimeConstant16For(8000, 2), 0, 1) +
           VocRepeatBlock(3) + tail_of_pass + VocEndRepeatBlock() + VocTerminator(),
       "\x90\xA0\xA0\xA0"},
      // 65,535 passes over 50,000 markers each would take hours: from the
      // third pass on, a pass with no frames ends the repeat.
      {"a repeat of markers only",
       VocRepeatBlock(0xFFFE) +
           [] {
             std::string markers;
             for (int i = 0; i < 50000; ++i) markers += VocMarkerBlock(1);
             return markers;
           }() +
           VocEndRepeatBlock() + VocSoundBlock(131, 0, std::string(3, '\x90')) + VocTerminator(),
       std::string(3, '\x90')},
      // Repeats nest: the inner one plays its two passes in each of the
      // outer one's two.
      {"nested repeats",
       VocRepeatBlock(1) + VocSoundBlock(131, 0, "\x90") + VocRepeatBlock(1) +
           VocContinuationBlock("\xA0") + VocEndRepeatBlock() + VocEndRepeatBlock() +
           VocTerminator(),
       "\x90\xA0\xA0\x90\xA0\xA0"},
      // A page must end: a repeat for ever plays its body once.
      {"an endless repeat",
       VocRepeatBlock(0xFFFF) + VocSoundBlock(131, 0, "\x90\x91") + VocEndRepeatBlock() +
           VocSoundBlock(131, 0, "\xA0") + VocTerminator(),
       "\x90\x91\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAddFile("/SOUNDS/MIX.VOC", VocFileHeader() + c.chain);
    const Conversion done = Convert({"-f", "MIX.VOC", "PAGE.VOC"});
    ASSERT_TRUE(done.converted) << done.error;
    const PageLayout page = ReadPageLayout(File("/SOUNDS/PAGE.VOC"));
    EXPECT_EQ(page.samples, c.samples);
  }
}

TEST_F(PageConversion, AnExtendedBlockMakesTheNextSoundBlockStereo) {
  // Type 8 at 8000 Hz stereo, then a sound block whose own time constant
  // (11,111 Hz) it overrides; the channels are averaged into the page.
  const std::string frames =
      std::string("\x80\xA0", 2) + std::string("\x80\xA0", 2) + std::string("\x60\x80", 2);
  // Were the extended block ignored, the six bytes would play as six mono samples at 11,111 Hz
  // instead of three stereo frames at 8,000 Hz.
  FakeAddFile("/SOUNDS/PRO.VOC", VocFileHeader() +
                                     VocExtendedBlock(VocTimeConstant16For(8000, 2), 0, 1) +
                                     VocSoundBlock(166, 0, frames) + VocTerminator());
  const Conversion c = Convert({"PRO.VOC", "PAGE.VOC"});
  ASSERT_TRUE(c.converted) << c.error;
  const PageLayout page = ReadPageLayout(File("/SOUNDS/PAGE.VOC"));
  EXPECT_EQ(page.time_constant, 131);  // 8000 Hz: the extended block's rate
  // Each pair gives one byte: 0x80 and 0xA0 average to 0x90, 0x60 and 0x80 to 0x70.
  EXPECT_EQ(page.samples, std::string("\x90\x90\x70", 3));
}

// Packed and companded blocks are decoded as the voice driver plays them:
// the page holds the driver's samples, cut to 8 bits.
TEST_F(PageConversion, VocCodecsArriveAsTheVoiceDriverPlaysThem) {
  const std::string chains[] = {
      VocSoundBlock(131, 1, "\x61\x17\x9E\x0F") + VocTerminator(),
      VocSoundBlock(131, 3, "\x80\x1B\xE4") + VocTerminator(),
      VocNewFormatBlock(8000, 8, 1, 6, "\x55\xD5\x2A\xAA") + VocTerminator(),
      VocNewFormatBlock(8000, 8, 1, 7, std::string("\x00\x80\xFF\x7F", 4)) + VocTerminator(),
  };
  for (const std::string& chain : chains) {
    VocChainDecoder driver;
    VocDecoderReset(&driver);
    VocDecoderStartChain(&driver, reinterpret_cast<const uint8_t*>(chain.data()),
                         static_cast<uint32_t>(chain.size()));
    std::string played;
    int16_t frames[64];
    for (VocPiece piece = VocDecodeNext(&driver, frames, 64); piece.kind != kVocPieceEnd;
         piece = VocDecodeNext(&driver, frames, 64)) {
      for (uint32_t n = 0; piece.kind == kVocPieceSound && n < piece.frames; ++n) {
        played += static_cast<char>(PageSample8(frames[n]));
      }
    }
    ASSERT_GE(played.size(), 4u);
    FakeAddFile("/SOUNDS/CODEC.VOC", VocFileHeader() + chain);
    const Conversion done = Convert({"-f", "CODEC.VOC", "PAGE.VOC"});
    ASSERT_TRUE(done.converted) << done.error;
    EXPECT_EQ(ReadPageLayout(File("/SOUNDS/PAGE.VOC")).samples, played);
  }
}

TEST_F(PageConversion, InputsItCannotTakeAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  const Case cases[] = {
      {"EMPTY.VOC", VocFileHeader() + VocTerminator(),
       "cannot convert EMPTY.VOC: it holds no sound"},
      {"FLOAT.WAV", Wav(8000, 1, 32, std::string(32, '\0'), 3),
       "cannot convert FLOAT.WAV: not PCM"},
      {"SIX.WAV", Wav(8000, 6, 16, std::string(24, '\0')),
       "cannot convert SIX.WAV: neither mono nor stereo"},
      {"NORATE.WAV", Wav(0, 1, 8, std::string(8, '\0')),
       "cannot convert NORATE.WAV: no sample rate"},
      {"TEXT.TXT", "hello, this is no sound at all", "cannot convert TEXT.TXT: neither a WAV nor"},
      {"SHORT.WAV", "RIFF", "cannot convert SHORT.WAV: neither a WAV nor"},
      {"NONE.WAV", "", "cannot convert NONE.WAV: neither a WAV nor"},
      {"MISSING.WAV", "", "cannot read MISSING.WAV: no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) != "MISSING.WAV")
      FakeAddFile(std::string("/SOUNDS/") + c.name, c.bytes);
    const Conversion done = Convert({c.name, "OUT.VOC"});
    EXPECT_FALSE(done.converted);
    EXPECT_EQ(done.error.rfind(c.error, 0), 0u) << done.error;
    EXPECT_FALSE(FakeFileExists("/SOUNDS/OUT.VOC"));
  }
  // Nothing but the inputs is left in the folder.
  for (const std::string& name : FakeEntryNames()) {
    EXPECT_EQ(name.find(".$$$"), std::string::npos) << name;
  }
}

TEST_F(PageConversion, TheOutputIsNeverTheInputAndIsReplacedOnlyWithForce) {
  const std::string input = VocFileHeader() + VocSoundBlock(131, 0, "abcdef") + VocTerminator();
  FakeAddFile("/SOUNDS/IN.VOC", input);
  FakeAddFile("/SOUNDS/OLD.VOC", "old page");
  FakeAddDirectory("/SOUNDS/SUB");
  // D: is the same folder by another name (a second drive, SUBST), NUL
  // and CON devices.
  FakeAddFolderAlias("/D:", "/SOUNDS");
  FakeAddDevice("/SOUNDS/NUL");
  FakeAddDevice("/SOUNDS/CON");
  struct Case {
    std::vector<const char*> words;
    const char* error;
  };
  const Case cases[] = {
      {{"-f", "IN.VOC", "IN.VOC"}, "cannot convert IN.VOC: the output would write over the input"},
      {{"-f", "/SOUNDS/IN.VOC", "/D:/IN.VOC"},
       "cannot convert /SOUNDS/IN.VOC: the output would write over the input"},
      {{"-f", "IN.VOC", "NUL"}, "cannot write NUL: it is a device, not a file"},
      {{"IN.VOC", "CON"}, "cannot write CON: it is a device, not a file"},
      {{"CON", "OUT.VOC"}, "cannot read CON: it is a device, not a file"},
      // DOS's own device names are devices in every folder, with any
      // extension, even where the device does not answer.
      {{"IN.VOC", "aux"}, "cannot write aux: it is a device, not a file"},
      {{"IN.VOC", "COM1.VOC"}, "cannot write COM1.VOC: it is a device, not a file"},
      {{"-f", "IN.VOC", "SUB/LPT1.VOC"}, "cannot write SUB/LPT1.VOC: it is a device, not a file"},
      {{"IN.VOC", "Clock$"}, "cannot write Clock$: it is a device, not a file"},
      {{"COM2", "OUT.VOC"}, "cannot read COM2: it is a device, not a file"},
      // A wildcard names no one file: never created, never renamed.
      {{"-f", "IN.VOC", "IN?.VOC"}, "cannot write IN?.VOC: * and ? stand for many files, not one"},
      {{"I*.VOC", "OUT.VOC"}, "cannot read I*.VOC: * and ? stand for many files, not one"},
      {{"SUB", "OUT.VOC"}, "cannot read SUB: it is a folder"},
      {{"-f", "IN.VOC", "../SOUNDS/./in.voc"}, "the output would write over the input"},
      {{"-f", "/SOUNDS/IN.VOC", "SUB/../IN.VOC"}, "the output would write over the input"},
      {{"IN.VOC", "OLD.VOC"}, "cannot write OLD.VOC: it exists (-f replaces it)"},
      {{"-f", "IN.VOC", "SUB"}, "cannot write SUB: it is a folder"},
      {{"IN.VOC", "NOWHERE/OUT.VOC"}, "cannot write NOWHERE/OUT.VOC: no such folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Conversion done = Convert(c.words);
    EXPECT_FALSE(done.converted);
    EXPECT_NE(done.error.find(c.error), std::string::npos) << done.error;
  }
  EXPECT_EQ(File("/SOUNDS/IN.VOC"), input);
  EXPECT_EQ(File("/SOUNDS/OLD.VOC"), "old page");
  EXPECT_EQ(FakeEntryNames().size(), 7u);  // /, /SOUNDS, the two files, SUB, NUL, CON

  const Conversion forced = Convert({"-f", "IN.VOC", "OLD.VOC"});
  ASSERT_TRUE(forced.converted) << forced.error;
  EXPECT_EQ(ReadPageLayout(File("/SOUNDS/OLD.VOC")).samples, "abcdef");
  EXPECT_EQ(FakeEntryNames().size(), 7u);
}

// A rate more than 256 times from the page's is no page sound (a WAV
// header saying 1 Hz would make hours of one sample); up to that it
// converts.
TEST_F(PageConversion, ARateTooFarFromThePagesIsRefused) {
  struct Case {
    uint32_t rate_hz;
    std::vector<const char*> words;
    const char* error;  // nullptr: converts
  };
  const Case cases[] = {
      {1,
       {"-f", "IN.WAV", "OUT.VOC"},
       "cannot convert IN.WAV: a rate of 1 Hz is too far from the page's 4000 Hz"},
      {15,
       {"-f", "IN.WAV", "OUT.VOC"},
       "cannot convert IN.WAV: a rate of 15 Hz is too far from the page's 4000 Hz"},
      {16, {"-f", "IN.WAV", "OUT.VOC"}, nullptr},  // 4000 Hz is 250 times 16
      // The fastest input taken is 250 times the slowest page.
      {1000000, {"-f", "-r", "4000", "IN.WAV", "OUT.VOC"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate_hz << " Hz");
    FakeAddFile("/SOUNDS/IN.WAV", Wav(c.rate_hz, 1, 8, std::string(300, '\x90')));
    FakeAddFile("/SOUNDS/OUT.VOC", "old page");
    const Conversion done = Convert(c.words);
    if (c.error == nullptr) {
      EXPECT_TRUE(done.converted) << done.error;
      continue;
    }
    EXPECT_FALSE(done.converted);
    EXPECT_NE(done.error.find(c.error), std::string::npos) << done.error;
    EXPECT_EQ(File("/SOUNDS/OUT.VOC"), "old page");
    for (const std::string& name : FakeEntryNames()) {
      EXPECT_EQ(name.find(".$$$"), std::string::npos) << name;
    }
  }
}

TEST_F(PageConversion, AFullDiskLeavesNothingBehindAndTheOldPageWhole) {
  // More than two blocks can hold (65,526 samples), so the disk can also fill up after whole
  // blocks are written.
  std::string samples(70000, '\x99');
  FakeAddFile("/SOUNDS/IN.VOC", VocFileHeader() + VocSoundBlock(131, 0, samples) + VocTerminator());
  FakeAddFile("/SOUNDS/OUT.VOC", "the old page");
  // Each room is smaller than the 70,000 sample bytes, so no run can succeed. They stop it at
  // different points: at once, inside the 26-byte file header, just after it, within the sound,
  // and close to the end.
  for (int64_t room : {0, 10, 26, 4096, 32770, 69000}) {
    SCOPED_TRACE(room);
    FakeSetDiskFreeBytes(room);
    const Conversion done = Convert({"-f", "IN.VOC", "OUT.VOC"});
    EXPECT_FALSE(done.converted);
    EXPECT_EQ(done.error, "cannot write OUT.VOC: the disk is full");
    EXPECT_EQ(File("/SOUNDS/OUT.VOC"), "the old page");
    EXPECT_EQ(FakeEntryNames().size(), 4u);  // /, /SOUNDS, IN.VOC, OUT.VOC
  }
  // A negative size lifts the limit. The same request then succeeds, which shows that only the
  // lack of room made the others fail.
  FakeSetDiskFreeBytes(-1);
  EXPECT_TRUE(Convert({"-f", "IN.VOC", "OUT.VOC"}).converted);
}

// The walker reads a VOC file a window at a time: a read that fails part
// of the way through is the input's failure, and leaves nothing behind.
TEST_F(PageConversion, AReadThatFailsPartWayLeavesNothingBehind) {
  std::string samples(70000, '\x99');
  FakeAddFile("/SOUNDS/IN.VOC", VocFileHeader() + VocSoundBlock(131, 0, samples) + VocTerminator());
  FakeAddFile("/SOUNDS/OUT.VOC", "the old page");
  PageRequest request;
  ShortText error;
  const char* words[] = {"-f", "IN.VOC", "OUT.VOC"};
  ASSERT_EQ(ParsePageCommandLine(3, words, &request, &error), kPageCommandConvert);
  Notes = nullptr;
  const PageHooks hooks = {nullptr, [] { FakeFailRead("/SOUNDS/IN.VOC", kDosGeneralFailure); }};
  PageReport report;
  EXPECT_FALSE(ConvertPage(request, hooks, &report, &error));
  EXPECT_STREQ(error.bytes, "cannot read IN.VOC: the disk failed");
  EXPECT_EQ(File("/SOUNDS/OUT.VOC"), "the old page");
  EXPECT_EQ(FakeEntryNames().size(), 4u);  // /, /SOUNDS, IN.VOC, OUT.VOC
  EXPECT_EQ(FakeOpenHandles(), 0);
}

TEST_F(PageConversion, ResamplingKeepsTheLengthAndMixesChannels) {
  struct Case {
    uint32_t from_hz, to_hz;
    uint16_t from_channels, to_channels;
  };
  // The pairs cover both directions, equal rates and each way of mixing, with steps as large as 12
  // times up and 125 times down.
  const Case cases[] = {{44100, 22050, 2, 1}, {8000, 22050, 1, 2}, {11025, 11025, 2, 2},
                        {48000, 4000, 1, 1},  {4000, 48000, 2, 1}, {1000000, 8000, 1, 1}};
  // The output callback captures nothing, so it can reach only a static vector, which each case
  // has to clear.
  static std::vector<int16_t> out;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from_hz << " -> " << c.to_hz);
    out.clear();
    ResamplerStart(c.to_hz, c.to_channels, [](const int16_t* samples, uint16_t frames) {
      out.insert(out.end(), samples, samples + frames * Resampler.output_channels);
      return true;
    });
    // One second of a steady level, pushed in uneven pieces.
    std::vector<int16_t> in(c.from_hz * c.from_channels);
    for (size_t i = 0; i < in.size(); ++i) in[i] = (c.from_channels == 2 && i % 2) ? 3000 : 1000;
    size_t at = 0;
    // The pieces run 1, 4, 13, 40, 121, 364, 93 and so on. The added 1 keeps them from reaching
    // zero, which would loop forever, and none exceeds 1,000 frames.
    for (uint16_t piece = 1; at < c.from_hz; piece = static_cast<uint16_t>(piece * 3 % 1000 + 1)) {
      const uint16_t frames = static_cast<uint16_t>(std::min<size_t>(piece, c.from_hz - at));
      // The position counts frames, so it is multiplied by the channels to find the first sample
      // of the piece.
      ASSERT_TRUE(
          ResamplerPush(in.data() + at * c.from_channels, frames, c.from_channels, c.from_hz));
      at += frames;
    }
    ASSERT_TRUE(ResamplerFinish());
    EXPECT_NEAR(static_cast<double>(out.size() / c.to_channels), c.to_hz, 1);
    // Stereo mixed to mono gives (1000 + 3000) / 2 = 2000. The comparison below is exact from the
    // first sample to the last, so the resampler may not fade at either end or change the level.
    const int16_t left = c.from_channels == 2 && c.to_channels == 1 ? 2000 : 1000;
    const int16_t right = c.from_channels == 2 ? (c.to_channels == 2 ? 3000 : 2000) : 1000;
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i], (c.to_channels == 2 && i % 2) ? right : left) << "sample " << i;
    }
  }
}

// The loop over a converter's parts of its own: a second of silence at
// 8,000 Hz into memory, as large as the parts let a page be.
struct MemoryPage {
  int pieces_left;
  std::string bytes;
  bool committed, discarded;
};
MemoryPage Memory;

bool Yes(const PageRequest&, ShortText*) {
  return true;
}
PageRead ReadSilence(PcmPiece* piece, ShortText*) {
  static const int16_t kSilence[800] = {};
  if (Memory.pieces_left == 0) return kPageReadEnd;
  --Memory.pieces_left;
  *piece = PcmPiece{8000, 1, kSilence, 800};
  return kPageReadPiece;
}
bool AppendToMemory(const uint8_t* bytes, uint16_t count) {
  Memory.bytes.append(reinterpret_cast<const char*>(bytes), count);
  return true;
}
bool WriteBackInMemory(uint32_t position, const uint8_t* bytes, uint16_t count) {
  Memory.bytes.replace(position, count, reinterpret_cast<const char*>(bytes), count);
  return true;
}
bool PushWhole(const PcmPiece& piece) {
  return PageWriterFrames(piece.samples, piece.frames);
}
void SayTogether(ShortText* error, const char* before, const char* name, const char* after) {
  TextAssign(error, before);
  TextAppend(error, name);
  TextAppend(error, after);
}

TEST(PageConversionLoop, APageStopsAtTheMostBytesItsPartsAllow) {
  struct Case {
    uint32_t most_page_bytes;
    bool converted;
  };
  // 26 header bytes, 8,000 samples in blocks of 32,768, 1 terminator.
  const uint32_t page_bytes = 26 + 6 + 8000 + 1;
  const Case cases[] = {{page_bytes, true}, {page_bytes - 1, false}, {4096, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.most_page_bytes);
    Memory = MemoryPage{10, "", false, false};
    const PageParts parts = {Yes,
                             Yes,
                             ReadSilence,
                             [] {},
                             Yes,
                             {AppendToMemory, WriteBackInMemory},
                             [](const PageRequest&, ShortText*) {},
                             [](const PageRequest&, ShortText*) { return Memory.committed = true; },
                             [] { Memory.discarded = true; },
                             [](uint32_t, uint16_t, ResampledFrameSink) {},
                             PushWhole,
                             [] { return true; },
                             SayTogether,
                             c.most_page_bytes,
                             "a test's size"};
    const PageRequest request = {"IN.WAV", "OUT.VOC", 8000, 8, 1, false, true};
    PageReport report;
    ShortText error;
    EXPECT_EQ(RunPageConversion(parts, request, PageHooks{}, &report, &error), c.converted);
    EXPECT_LE(Memory.bytes.size(), c.most_page_bytes);
    EXPECT_EQ(Memory.committed, c.converted);
    EXPECT_EQ(Memory.discarded, !c.converted);
    if (c.converted) {
      EXPECT_EQ(Memory.bytes.size(), page_bytes);
      EXPECT_EQ(report.frames, 8000u);
    } else {
      EXPECT_STREQ(error.bytes, "cannot convert IN.WAV: the page sound would pass a test's size");
    }
  }
}

}  // namespace
