// The page writer both converters write with: the blocks the player needs
// (none over 32,768 bytes, one sound block carrying the rate,
// continuations, the terminator), the right block type and header for each
// sample format, and the samples intact.
#include "vocconv/page/page_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/vocconv/page_layout.h"

namespace {

using kit_test::PageLayout;
using kit_test::ReadPageLayout;

// The page in memory; each append and write-back counted, a refusal after
// a number of appends.
std::string File;
int Appends = 0;
int AppendsAllowed = -1;

bool Append(const uint8_t* bytes, uint16_t count) {
  if (AppendsAllowed >= 0 && Appends >= AppendsAllowed) return false;
  ++Appends;
  File.append(reinterpret_cast<const char*>(bytes), count);
  return true;
}

bool WriteAt(uint32_t position, const uint8_t* bytes, uint16_t count) {
  if (position + count > File.size()) return false;  // only bytes already out
  File.replace(position, count, reinterpret_cast<const char*>(bytes), count);
  return true;
}

const PageSink kMemory = {Append, WriteAt};

void StartMemory(int appends_allowed = -1) {
  File.clear();
  Appends = 0;
  AppendsAllowed = appends_allowed;
}

std::string WritePage(const PagePlan& plan, const std::vector<int16_t>& samples) {
  StartMemory();
  EXPECT_TRUE(PageWriterStart(kMemory, plan));
  // In uneven pieces, as the rate converter hands them on.
  size_t frames = samples.size() / plan.channels;
  size_t done = 0;
  for (size_t piece = 1; done < frames; piece = piece * 3 + 7) {
    const size_t take = std::min({piece, frames - done, size_t{65535}});
    EXPECT_TRUE(
        PageWriterFrames(samples.data() + done * plan.channels, static_cast<uint16_t>(take)));
    done += take;
  }
  EXPECT_TRUE(PageWriterFinish());
  EXPECT_EQ(PageWriterState.frames, frames);
  EXPECT_EQ(PageWriterState.position, File.size());
  return File;
}

std::vector<int16_t> Ramp(size_t count) {
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(i * 7919 % 65536 - 32768);
  return samples;
}

TEST(PageWriter, CutsEveryFormatIntoBlocksThePlayerTakes) {
  struct Case {
    uint32_t bits, channels, rate_hz;
    size_t frames;
    uint8_t sound_type;
    uint16_t version;
    size_t expected_blocks;  // sound + continuations
  };
  const Case cases[] = {
      // 8-bit mono: type 1 carries 32,762 samples, a continuation 32,764.
      {8, 1, 22050, 32762, 1, 0x010A, 1},
      {8, 1, 22050, 32763, 1, 0x010A, 2},
      {8, 1, 22050, 32762 + 32764, 1, 0x010A, 2},
      {8, 1, 22050, 32762 + 32764 + 1, 1, 0x010A, 3},
      {8, 1, 11025, 100000, 1, 0x010A, 4},
      // Type 9 carries 32,752 data bytes, in whole frames.
      {16, 1, 44100, 16376, 9, 0x0114, 1},
      {16, 1, 44100, 16377, 9, 0x0114, 2},
      {16, 2, 44100, 8188 + 8191 * 3 + 5, 9, 0x0114, 5},
      {8, 2, 8000, 70000, 9, 0x0114, 5},
      {8, 1, 22050, 1, 1, 0x010A, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.bits << "-bit, " << c.channels << " channels, " << c.frames << " frames");
    PagePlan plan = PlanPage(c.rate_hz, c.bits, c.channels);
    std::vector<int16_t> samples = Ramp(c.frames * c.channels);
    PageLayout page = ReadPageLayout(WritePage(plan, samples));

    EXPECT_TRUE(page.header_ok);
    EXPECT_EQ(page.version, c.version);
    ASSERT_EQ(page.blocks.size(), c.expected_blocks + 1);
    EXPECT_EQ(page.blocks.front().type, c.sound_type);
    for (size_t i = 1; i + 1 < page.blocks.size(); ++i) EXPECT_EQ(page.blocks[i].type, 2);
    EXPECT_EQ(page.blocks.back().type, 0);
    EXPECT_EQ(page.trailing_bytes, 0u);
    size_t frame_bytes = c.bits / 8 * c.channels;
    for (size_t i = 0; i + 1 < page.blocks.size(); ++i) {
      const kit_test::PageBlock& block = page.blocks[i];
      EXPECT_LE(block.total_bytes, 32768u) << "block " << i;
      size_t header = i == 0 ? (c.sound_type == 1 ? 6 : 16) : 4;
      EXPECT_EQ((block.total_bytes - header) % frame_bytes, 0u) << "block " << i;
      // Every block but the last is filled to the brim.
      if (i + 2 < page.blocks.size()) {
        EXPECT_GT(block.total_bytes + frame_bytes, 32768u);
      }
    }
    EXPECT_EQ(page.bits, c.bits);
    EXPECT_EQ(page.channels, c.channels);
    if (c.sound_type == 9) {
      EXPECT_EQ(page.rate_hz, c.rate_hz);
      EXPECT_EQ(page.codec, c.bits == 16 ? 4 : 0);
    }
    std::vector<int16_t> back = kit_test::PageSamples(page);
    ASSERT_EQ(back.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
      // 8-bit: within half a step, except where the top step clamps.
      int tolerance = c.bits == 16 ? 0 : samples[i] > 32640 ? 255 : 128;
      ASSERT_LE(std::abs(back[i] - samples[i]), tolerance) << "sample " << i;
    }
  }
}

TEST(PageWriter, EmptySoundStillSaysItsFormat) {
  PageLayout page = ReadPageLayout(WritePage(PlanPage(22050, 8, 1), {}));
  ASSERT_EQ(page.blocks.size(), 2u);
  EXPECT_EQ(page.blocks[0].type, 1);
  EXPECT_EQ(page.blocks[0].total_bytes, 6u);
  EXPECT_EQ(page.blocks[1].type, 0);
}

TEST(PageWriter, StopsAtTheFirstRefusedWrite) {
  StartMemory(1);
  ASSERT_TRUE(PageWriterStart(kMemory, PlanPage(22050, 8, 1)));
  std::vector<int16_t> samples = Ramp(60000);
  EXPECT_FALSE(PageWriterFrames(samples.data(), 60000));
  EXPECT_EQ(Appends, 1);  // the first buffer, with the file header; the second refused
  EXPECT_EQ(File.size(), size_t{kPageWriteBufferBytes});
}

TEST(PlanPage, EightBitMonoUsesTheNearestTimeConstant) {
  struct Case {
    uint32_t asked_hz, bits, channels;
    uint8_t type;
    uint8_t time_constant;
    uint32_t played_hz;
  };
  const Case cases[] = {
      {8000, 8, 1, 1, 0x83, 8000},
      {11025, 8, 1, 1, 0xA5, 10989},
      {22050, 8, 1, 1, 0xD2, 21739},
      {44100, 8, 1, 1, 0xE9, 43478},
      {4000, 8, 1, 1, 0x06, 4000},
      {48000, 8, 1, 1, 0xEB, 47619},
      {22050, 16, 1, 9, 0, 22050},
      {11025, 8, 2, 9, 0, 11025},
      {44100, 16, 2, 9, 0, 44100},
      // A rate every card plays stays one: 22,222 Hz is nearer 22,050 but faster.
      {22222, 8, 1, 1, 0xD3, 22222},
      {21800, 8, 1, 1, 0xD2, 21739},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.asked_hz << " Hz " << c.bits << "/" << c.channels);
    PagePlan plan = PlanPage(c.asked_hz, c.bits, c.channels);
    EXPECT_EQ(plan.block_type, c.type);
    if (c.type == 1) {
      EXPECT_EQ(plan.time_constant, c.time_constant);
    }
    EXPECT_EQ(plan.rate_hz, c.played_hz);
  }
}

TEST(PageSample8, RoundsToNearestAndClamps) {
  struct Case {
    int16_t linear;
    uint8_t expected;
  };
  const Case cases[] = {{0, 128},    {127, 128},  {128, 129},   {-128, 128},
                        {-129, 127}, {256, 129},  {32767, 255}, {32639, 255},
                        {-32768, 0}, {-32640, 1}, {-32641, 0},  {12800, 178}};
  for (const Case& c : cases) {
    EXPECT_EQ(PageSample8(c.linear), c.expected) << c.linear;
  }
}

}  // namespace
