// Channel mixing and rate conversion: exact when nothing changes, the right
// length and pitch when the rate does, and no sound lost when a VOC file's
// rate changes between blocks.
#include "vocconv/rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/vocconv/page_layout.h"

namespace {

using vocconv::RateConverter;
using vocconv::SoundFormat;
using vocconv::SoundPiece;

// Feeds generated sound through RateConverter and checks what reaches its sink. Feed cuts a sample
// vector into pieces for Convert, the converter hands frames to the sink made by Collected, and
// Finish has to be called before the output is complete. Where the rate stays the same the samples
// are compared exactly; where it changes, the tests judge length, rising crossings and peak
// instead.
struct Collected {
  std::vector<int16_t> samples;
  // The function returned keeps a pointer to this object, so the object must outlive the converter
  // and stay where it is. The sink is told frames, not samples, hence the channel count.
  RateConverter::FrameSink Sink(uint32_t channels) {
    return [this, channels](const int16_t* s, size_t frames) {
      samples.insert(samples.end(), s, s + frames * channels);
      return true;
    };
  }
};

// Finish is left to the caller, so two calls can send different formats through one converter.
// piece_frames must not be 0, or the loop would never advance.
bool Feed(RateConverter* converter, const std::vector<int16_t>& samples, SoundFormat format,
          size_t piece_frames = 1000) {
  std::string error;
  size_t frames = samples.size() / format.channels;
  for (size_t done = 0; done < frames; done += piece_frames) {
    SoundPiece piece;
    piece.format = format;
    piece.samples = samples.data() + done * format.channels;
    // The last piece is shorter: 22,050 frames in pieces of 777 make 28 full ones and one of 294.
    piece.frames = std::min(piece_frames, frames - done);
    if (!converter->Convert(piece, &error)) return false;
  }
  return true;
}

// Sign changes from negative to positive, for the pitch.
int RisingCrossings(const std::vector<int16_t>& samples, size_t from, size_t to) {
  int count = 0;
  for (size_t i = from + 1; i < to; ++i) count += samples[i - 1] < 0 && samples[i] >= 0;
  return count;
}

TEST(MixChannels, AveragesOrDoubles) {
  struct Case {
    std::vector<int16_t> in;
    uint32_t from, to;
    std::vector<int16_t> out;
  };
  // The average rounds down, not towards zero: -5 and -6 give -6. The pair of 32767 adds up to
  // 65,534, so the sum needs more than 16 bits.
  const Case cases[] = {
      {{100, 300, -5, -6, 32767, 32767, -32768, -32768}, 2, 1, {200, -6, 32767, -32768}},
      {{1, -2, 3}, 1, 2, {1, 1, -2, -2, 3, 3}},
      {{1, 2, 3, 4}, 2, 2, {1, 2, 3, 4}},
      {{7}, 1, 1, {7}},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> mixed;
    vocconv::MixChannels(c.in.data(), c.in.size() / c.from, c.from, c.to, &mixed);
    EXPECT_EQ(mixed, c.out);
  }
}

TEST(RateConverter, PassesTheSameRateThroughUntouched) {
  std::vector<int16_t> source = kit_test::Sine(440, 22050, 5000, 2);
  Collected out;
  RateConverter converter({22050, 2}, out.Sink(2));
  ASSERT_TRUE(Feed(&converter, source, {22050, 2}));
  std::string error;
  ASSERT_TRUE(converter.Finish(&error));
  EXPECT_EQ(out.samples, source);
}

TEST(RateConverter, KeepsLengthAndPitchAcrossRates) {
  struct Case {
    uint32_t from_hz, to_hz, from_channels, to_channels;
  };
  const Case cases[] = {
      {22050, 44100, 1, 1}, {44100, 22222, 2, 1}, {8000, 43478, 1, 2}, {48000, 11025, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from_hz << " to " << c.to_hz);
    // With one second of input, the expected number of output frames equals the output rate, and
    // the expected crossings equal the tone's frequency.
    const size_t frames = c.from_hz;  // one second
    std::vector<int16_t> source = kit_test::Sine(1000, c.from_hz, frames, c.from_channels);
    Collected out;
    RateConverter converter({c.to_hz, c.to_channels}, out.Sink(c.to_channels));
    // 777 divides none of the input lengths, so pieces end at uneven places in the wave, and a
    // fault at the joins would show in the length or the crossings.
    ASSERT_TRUE(Feed(&converter, source, {c.from_hz, c.from_channels}, 777));
    std::string error;
    ASSERT_TRUE(converter.Finish(&error)) << error;
    size_t out_frames = out.samples.size() / c.to_channels;
    EXPECT_NEAR(static_cast<double>(out_frames), c.to_hz, 2);
    // Left channel: 1000 rising crossings a second, full amplitude.
    std::vector<int16_t> left;
    for (size_t i = 0; i < out_frames; ++i) left.push_back(out.samples[i * c.to_channels]);
    EXPECT_NEAR(RisingCrossings(left, 0, left.size()), 1000, 2);
    int peak = 0;
    // Only the middle half is searched, which keeps the start and end of the conversion out of the
    // peak.
    for (size_t i = out_frames / 4; i < out_frames * 3 / 4; ++i)
      peak = std::max(peak, std::abs(left[i]));
    EXPECT_NEAR(peak, 20000, 400);
  }
}

TEST(RateConverter, DrainsTheOldRateWhenTheRateChanges) {
  std::vector<int16_t> first = kit_test::Sine(500, 11025, 11025, 1);
  std::vector<int16_t> second = kit_test::Sine(500, 22050, 22050, 1);
  Collected out;
  RateConverter converter({22050, 1}, out.Sink(1));
  ASSERT_TRUE(Feed(&converter, first, {11025, 1}));
  ASSERT_TRUE(Feed(&converter, second, {22050, 1}));
  std::string error;
  ASSERT_TRUE(converter.Finish(&error));
  // Two seconds in all, the second one exactly as it came.
  ASSERT_NEAR(static_cast<double>(out.samples.size()), 44100, 2);
  // The assertion above has to hold first, as stepping back 22,050 samples from the end of a
  // shorter vector would be undefined. An exact match here means that the first sound's remainder
  // came out before the second sound, not in it.
  std::vector<int16_t> tail(out.samples.end() - 22050, out.samples.end());
  EXPECT_EQ(tail, second);
  EXPECT_NEAR(RisingCrossings(out.samples, 0, out.samples.size() - 22050), 500, 2);
}

TEST(RateConverter, StopsWhenTheSinkRefuses) {
  int calls = 0;
  // The first call already makes the count 1, so this sink refuses at once; a final count of 1
  // proves that it was not called again.
  RateConverter converter({44100, 1}, [&](const int16_t*, size_t) { return ++calls < 1; });
  std::vector<int16_t> source = kit_test::Sine(440, 22050, 22050, 1);
  EXPECT_FALSE(Feed(&converter, source, {22050, 1}, 22050));
  EXPECT_EQ(calls, 1);
}

}  // namespace
