// How long a VOC input's page will play, known from its block headers
// before a sample is converted, and the warning a page of repeats that
// plays for hours gives before the converter writes it.
#include <gtest/gtest.h>

#include <string>

#include "tests/vocconv/page_layout.h"
#include "vocconv/sound_input.h"

namespace {

using kit_test::ScratchDirectory;
using kit_test::VocFile;

std::string U16(uint32_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// bytes of 8-bit mono sound (or codes, for ADPCM packs) at 10,000 Hz.
std::string Sound(size_t bytes, uint8_t pack = 0) {
  return VocBlock(
      1, std::string{static_cast<char>(156), static_cast<char>(pack)} + std::string(bytes, '\x80'));
}
std::string Repeat(uint32_t count) {
  return VocBlock(6, U16(count));
}
std::string EndRepeat() {
  return VocBlock(7, "");
}

TEST(VocChainSeconds, SoundSilenceFormatsAndRepeats) {
  // Type 9: 8,000 Hz, 16-bit, stereo, format 4.
  const std::string stereo16 = VocBlock(9, std::string("\x40\x1F\x00\x00\x10\x02\x04\x00", 8) +
                                               std::string(4, '\0') + std::string(32000, '\0'));
  std::string nine_deep;
  for (int i = 0; i < 9; ++i) nine_deep += Repeat(1);
  nine_deep += Sound(10000);
  for (int i = 0; i < 9; ++i) nine_deep += EndRepeat();
  struct Case {
    const char* what;
    std::string chain;
    double seconds;
  };
  const Case cases[] = {
      {"one second of 8-bit sound", Sound(10000) + '\0', 1.0},
      {"and its continuation", Sound(10000) + VocBlock(2, std::string(5000, 'x')) + '\0', 1.5},
      {"4-bit ADPCM holds two samples a byte", Sound(5000, 1), 1.0},
      {"silence of 10,000 periods", VocBlock(3, U16(9999) + std::string(1, '\x9C')), 1.0},
      {"16-bit stereo at 8,000 Hz", stereo16, 1.0},
      {"repeated ten times", Repeat(9) + Sound(10000) + EndRepeat() + Sound(10000), 11.0},
      {"an endless repeat counts once", Repeat(0xFFFF) + Sound(10000) + EndRepeat(), 1.0},
      {"nested repeats multiply",
       Repeat(65534) + Repeat(65534) + Sound(100) + EndRepeat() + EndRepeat(),
       0.01 * 65535.0 * 65535.0},
      {"loops deeper than the driver keeps play once", nine_deep, 256.0},
      {"nothing after the terminator", Sound(10000) + '\0' + Sound(10000), 1.0},
      {"a block cut short ends the chain", Sound(10000) + Sound(10000).substr(0, 50), 1.0},
      {"a continuation with no format before it", VocBlock(2, std::string(100, 'x')), 0.0},
  };
  for (const Case& c : cases) {
    const uint8_t* chain = reinterpret_cast<const uint8_t*>(c.chain.data());
    EXPECT_NEAR(vocconv::VocChainSeconds(chain, c.chain.size()), c.seconds, c.seconds * 1e-6)
        << c.what;
  }
}

// One tenth of a second played 65,535 times: the warning names the length
// before the conversion begins, and a page of ordinary length has none.
TEST(VocChainSeconds, ARepeatBombIsWarnedAbout) {
  ScratchDirectory dir;
  struct Case {
    std::string chain;
    std::string warning;
  };
  const Case cases[] = {
      {Repeat(65534) + Sound(1000) + EndRepeat() + '\0',
       "its repeats make the page about 1.8 hours long"},
      {Repeat(0xFFFF) + Repeat(65534) + Sound(1000) + EndRepeat() + EndRepeat() + '\0',
       "a repeat that loops for ever plays its body once; its repeats make the page about 1.8 "
       "hours long"},
      {Repeat(35999) + Sound(1000) + EndRepeat() + '\0', ""},  // one hour exactly
      {Repeat(9) + Sound(1000) + EndRepeat() + '\0', ""},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir / "in.voc", VocFile(c.chain));
    std::string error;
    std::unique_ptr<vocconv::SoundInput> input = vocconv::OpenSoundInput(dir / "in.voc", &error);
    ASSERT_NE(input, nullptr) << error;
    EXPECT_EQ(input->Warning(), c.warning);
  }
}

}  // namespace
