// The driver's audio side rendered offline, period by period as the
// device's callback would: the status rule, seamless hand-over, exact
// lengths through the rate converter, markers, terminate and endless loops.
#include "drivers/voice/voice_render.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "drivers/audio/audio_output.h"
#include "drivers/voice/voc_chain_decoder.h"
#include "fixtures/voc_writer.h"

namespace {

constexpr uint32_t kPeriod = kAudioOutputPeriodFrames;

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A stereo 16-bit ramp with no zero sample in it, interleaved.
std::vector<int16_t> Ramp(uint32_t frames, int start) {
  std::vector<int16_t> samples;
  for (uint32_t i = 0; i < frames; ++i) {
    samples.push_back(static_cast<int16_t>(1 + (start + 7 * i) % 30000));
    samples.push_back(static_cast<int16_t>(-1 - (start + 3 * i) % 30000));
  }
  return samples;
}

// A chain of 44,100 Hz 16-bit stereo blocks, which the converter passes
// through unchanged.
std::string IdentityChain(const std::vector<int16_t>& samples) {
  return VocNewFormatBlock(44100, 16, 2, kVocCodecPcm16, VocPcm16Data(samples)) + VocTerminator();
}

std::vector<int16_t> RenderPeriod() {
  std::vector<int16_t> frames(2 * kPeriod);
  VoiceRenderFrames(frames.data(), kPeriod);
  return frames;
}

class VoiceRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VoiceRenderReset();
    VoiceRenderSetStatusWord(&status_word_);
  }
  void TearDown() override { VoiceRenderReset(); }

  // Renders periods until the status reads 0 (at most limit periods),
  // appending them to out; returns the periods rendered.
  int RenderUntilIdle(std::vector<int16_t>* out, int limit = 1000) {
    for (int period = 1; period <= limit; ++period) {
      const std::vector<int16_t> frames = RenderPeriod();
      out->insert(out->end(), frames.begin(), frames.end());
      if (__atomic_load_n(&status_word_, __ATOMIC_ACQUIRE) == 0) return period;
    }
    return -1;
  }

  // After the status fell: renders periods until nothing is left to play
  // (at most limit), appending them to out; returns the periods rendered.
  // A resampled chain's last frames can take two periods: the queue's one
  // and what the converter held back for its look-ahead.
  int RenderTail(std::vector<int16_t>* out, int limit = 4) {
    for (int period = 1; period <= limit; ++period) {
      const std::vector<int16_t> frames = RenderPeriod();
      out->insert(out->end(), frames.begin(), frames.end());
      if (!VoiceRenderPending()) return period;
    }
    return -1;
  }

  uint16_t status_word_ = 0x1234;
};

TEST_F(VoiceRenderTest, IdentityChainRendersExactlyAndStatusFallsWithAtMostAPeriodLeft) {
  const std::vector<int16_t> samples = Ramp(5000, 0);
  const std::vector<uint8_t> chain = Bytes(IdentityChain(samples));
  VoiceRenderStartChain(chain.data(), static_cast<uint32_t>(chain.size()));
  EXPECT_EQ(status_word_, 0xFFFF);

  std::vector<int16_t> out;
  const int periods = RenderUntilIdle(&out);
  ASSERT_GT(periods, 0);
  // 5000 frames: the status falls after the period that leaves at most one
  // period queued (4 periods rendered, 904 frames left), not before.
  EXPECT_EQ(periods, 4);
  EXPECT_TRUE(VoiceRenderPending());
  const std::vector<int16_t> tail = RenderPeriod();  // the next period plays the rest
  out.insert(out.end(), tail.begin(), tail.end());
  EXPECT_FALSE(VoiceRenderPending());

  ASSERT_GE(out.size(), samples.size());
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + samples.size()), samples);
  for (size_t i = samples.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(RenderPeriod(), std::vector<int16_t>(2 * kPeriod, 0));
}

TEST_F(VoiceRenderTest, NextChainHandedOverWhenStatusFallsFollowsWithoutSilence) {
  const std::vector<int16_t> first = Ramp(3000, 0), second = Ramp(2500, 11);
  const std::vector<uint8_t> chain1 = Bytes(IdentityChain(first));
  const std::vector<uint8_t> chain2 = Bytes(IdentityChain(second));
  std::vector<int16_t> out;
  VoiceRenderStartChain(chain1.data(), static_cast<uint32_t>(chain1.size()));
  ASSERT_GT(RenderUntilIdle(&out), 0);
  VoiceRenderStartChain(chain2.data(), static_cast<uint32_t>(chain2.size()));
  ASSERT_GT(RenderUntilIdle(&out), 0);
  const std::vector<int16_t> tail = RenderPeriod();
  out.insert(out.end(), tail.begin(), tail.end());

  std::vector<int16_t> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + expected.size()), expected);
}

// Buffers can hold chains far shorter than a period (a small block whose
// neighbour did not fit). Handed over as soon as the status falls, the
// program's way, they must still follow each other without silence.
TEST_F(VoiceRenderTest, ChainsShorterThanAPeriodFollowEachOtherWithoutSilence) {
  std::vector<int16_t> expected;
  std::vector<std::vector<uint8_t>> chains;
  for (int chain = 0; chain < 40; ++chain) {
    const std::vector<int16_t> samples = Ramp(250, 13 * chain);
    expected.insert(expected.end(), samples.begin(), samples.end());
    chains.push_back(Bytes(IdentityChain(samples)));
  }
  std::vector<int16_t> out;
  size_t next = 0;
  status_word_ = 0;  // idle before the first output, as after start-up
  while (next < chains.size()) {
    // The program's wait: hand over the next chain whenever the status reads 0.
    while (next < chains.size() && __atomic_load_n(&status_word_, __ATOMIC_ACQUIRE) == 0) {
      VoiceRenderStartChain(chains[next].data(), static_cast<uint32_t>(chains[next].size()));
      ++next;
    }
    const std::vector<int16_t> frames = RenderPeriod();
    out.insert(out.end(), frames.begin(), frames.end());
  }
  ASSERT_GT(RenderUntilIdle(&out), 0);
  const std::vector<int16_t> tail = RenderPeriod();
  out.insert(out.end(), tail.begin(), tail.end());
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + expected.size()), expected);
}

// A sound server's device calls back with two periods at a time (SDL's
// server driver), or four (the direct server client). The look-ahead grows
// with the callback, so a chain handed over when the status falls still
// has a whole callback to arrive in, and follows the last one without
// silence.
TEST_F(VoiceRenderTest, LongerCallbacksStillLetTheNextChainFollowWithoutSilence) {
  struct Case {
    uint32_t callback_frames;
    uint32_t first_frames;  // makes the status fall early or late in a callback
  };
  const Case cases[] = {
      {kAudioOutputServerPeriodFrames, 3000}, {kAudioOutputServerPeriodFrames, 4000},
      {kAudioOutputServerPeriodFrames, 5000}, {kAudioOutputServerPeriodFrames, 6000},
      {kAudioOutputClientPeriodFrames, 5000}, {kAudioOutputClientPeriodFrames, 7000},
      {kAudioOutputClientPeriodFrames, 9000}, {kAudioOutputClientPeriodFrames, 11000},
  };
  for (const Case& render_case : cases) {
    const uint32_t first_frames = render_case.first_frames;
    const uint32_t callback_frames = render_case.callback_frames;
    SCOPED_TRACE(testing::Message() << callback_frames << "-frame callbacks");
    VoiceRenderReset();
    VoiceRenderSetStatusWord(&status_word_);
    const std::vector<int16_t> first = Ramp(first_frames, 0), second = Ramp(3000, 11);
    const std::vector<uint8_t> chain1 = Bytes(IdentityChain(first));
    const std::vector<uint8_t> chain2 = Bytes(IdentityChain(second));
    std::vector<int16_t> out;
    const auto render_callback = [&out, callback_frames] {
      std::vector<int16_t> frames(2 * callback_frames);
      VoiceRenderFrames(frames.data(), callback_frames);
      out.insert(out.end(), frames.begin(), frames.end());
    };
    VoiceRenderStartChain(chain1.data(), static_cast<uint32_t>(chain1.size()));
    for (int call = 0; call < 10 && status_word_ != 0; ++call) render_callback();
    ASSERT_EQ(status_word_, 0) << first_frames;
    VoiceRenderStartChain(chain2.data(), static_cast<uint32_t>(chain2.size()));
    for (int call = 0; call < 10 && VoiceRenderPending(); ++call) render_callback();
    ASSERT_FALSE(VoiceRenderPending()) << first_frames;

    std::vector<int16_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    ASSERT_GE(out.size(), expected.size()) << first_frames;
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + expected.size()), expected)
        << first_frames;
  }
}

TEST_F(VoiceRenderTest, ResampledChainKeepsItsExactLength) {
  // One second of steady 8-bit sound at 22,222 Hz over several blocks:
  // 44,100 frames of sound at the device rate, none lost at the flush.
  const std::string data(22222, static_cast<char>(0xC0));
  const std::string chain_text = VocSoundBlock(0xD3, 0, data.substr(0, 10000)) +
                                 VocContinuationBlock(data.substr(10000)) + VocTerminator();
  const std::vector<uint8_t> chain = Bytes(chain_text);
  VoiceRenderStartChain(chain.data(), static_cast<uint32_t>(chain.size()));
  std::vector<int16_t> out;
  ASSERT_GT(RenderUntilIdle(&out), 0);
  ASSERT_GT(RenderTail(&out), 0);
  size_t last_sound_frame = 0;
  size_t first_sound_frame = out.size();
  for (size_t frame = 0; frame < out.size() / 2; ++frame) {
    if (abs(out[2 * frame]) > 8192) {
      last_sound_frame = frame;
      if (first_sound_frame == out.size()) first_sound_frame = frame;
    }
  }
  EXPECT_LE(first_sound_frame, 2u);
  EXPECT_NEAR(static_cast<double>(last_sound_frame + 1), 44100.0, 4.0);
  EXPECT_EQ(out[2 * 22000], out[2 * 22000 + 1]);  // mono goes to both sides
}

TEST_F(VoiceRenderTest, FormatCarriesOverToAContinuationInTheNextChain) {
  const std::vector<uint8_t> chain1 =
      Bytes(VocSoundBlock(0xD3, 0, std::string(2222, static_cast<char>(0xC0))) + VocTerminator());
  const std::vector<uint8_t> chain2 =
      Bytes(VocContinuationBlock(std::string(2222, static_cast<char>(0xC0))) + VocTerminator());
  std::vector<int16_t> out;
  VoiceRenderStartChain(chain1.data(), static_cast<uint32_t>(chain1.size()));
  ASSERT_GT(RenderUntilIdle(&out), 0);
  VoiceRenderStartChain(chain2.data(), static_cast<uint32_t>(chain2.size()));
  ASSERT_GT(RenderUntilIdle(&out), 0);
  ASSERT_GT(RenderTail(&out), 0);
  // 4444 source frames at 22,222 Hz: 8820 device frames of sound, in one run.
  size_t sound_frames = 0, last_sound_frame = 0;
  for (size_t frame = 0; frame < out.size() / 2; ++frame) {
    if (abs(out[2 * frame]) > 8192) ++sound_frames, last_sound_frame = frame;
  }
  EXPECT_NEAR(static_cast<double>(sound_frames), 8820.0, 6.0);
  EXPECT_NEAR(static_cast<double>(last_sound_frame + 1), 8820.0, 4.0);
}

TEST_F(VoiceRenderTest, MarkerReachesTheStatusWhenPlaybackReachesIt) {
  const std::vector<int16_t> before = Ramp(3 * kPeriod, 0), after = Ramp(3 * kPeriod, 5);
  const std::vector<uint8_t> chain = Bytes(
      VocNewFormatBlock(44100, 16, 2, kVocCodecPcm16, VocPcm16Data(before)) + VocMarkerBlock(42) +
      VocNewFormatBlock(44100, 16, 2, kVocCodecPcm16, VocPcm16Data(after)) + VocTerminator());
  VoiceRenderStartChain(chain.data(), static_cast<uint32_t>(chain.size()));
  RenderPeriod();
  RenderPeriod();
  EXPECT_EQ(status_word_, 0xFFFF);  // two of the three periods before it played
  RenderPeriod();
  EXPECT_EQ(status_word_, 42);
  std::vector<int16_t> out;
  EXPECT_GT(RenderUntilIdle(&out), 0);
}

// Before the output may close, the device must have played the last sound
// it was given: the driver asks for its latency's worth of silence behind
// it, counted in frames rendered, and for none after a stop.
TEST_F(VoiceRenderTest, TheDeviceLatencyInSilenceFollowsTheLastSoundButNotAStop) {
  const std::vector<uint8_t> chain = Bytes(IdentityChain(Ramp(kPeriod + 100, 0)));
  VoiceRenderStartChain(chain.data(), static_cast<uint32_t>(chain.size()));
  std::vector<int16_t> out;
  ASSERT_GT(RenderUntilIdle(&out), 0);
  ASSERT_GT(RenderTail(&out), 0);
  // The tail period held 100 frames of sound and 924 of silence.
  uint32_t silence_frames = kPeriod - 100;
  while (VoiceRenderTailInDevice()) {
    ASSERT_LT(silence_frames, 2 * kAudioOutputLatencyFrames);
    const std::vector<int16_t> frames = RenderPeriod();
    ASSERT_EQ(frames, std::vector<int16_t>(2 * kPeriod, 0));
    silence_frames += kPeriod;
  }
  EXPECT_GE(silence_frames, static_cast<uint32_t>(kAudioOutputLatencyFrames));
  EXPECT_LT(silence_frames, kAudioOutputLatencyFrames + kPeriod);

  VoiceRenderStartChain(chain.data(), static_cast<uint32_t>(chain.size()));
  RenderPeriod();
  EXPECT_TRUE(VoiceRenderTailInDevice());
  VoiceRenderStop();
  EXPECT_FALSE(VoiceRenderTailInDevice());
}

TEST_F(VoiceRenderTest, StopSilencesTheNextPeriodAndClearsTheStatus) {
  const std::vector<uint8_t> chain = Bytes(IdentityChain(Ramp(20 * kPeriod, 0)));
  VoiceRenderStartChain(chain.data(), static_cast<uint32_t>(chain.size()));
  RenderPeriod();
  VoiceRenderStop();
  EXPECT_EQ(status_word_, 0);
  EXPECT_FALSE(VoiceRenderPending());
  EXPECT_EQ(RenderPeriod(), std::vector<int16_t>(2 * kPeriod, 0));
}

TEST_F(VoiceRenderTest, EndlessLoopsPlayUntilStoppedAndSoundlessOnesCostBoundedWork) {
  const std::vector<uint8_t> tone =
      Bytes(VocRepeatBlock(0xFFFF) + VocSoundBlock(0xD3, 0, std::string(100, '\xC0')) +
            VocEndRepeatBlock() + VocTerminator());
  VoiceRenderStartChain(tone.data(), static_cast<uint32_t>(tone.size()));
  for (int period = 0; period < 50; ++period) {
    const std::vector<int16_t> frames = RenderPeriod();
    ASSERT_GT(abs(frames[2 * 500]), 8192) << period;
  }
  EXPECT_EQ(status_word_, 0xFFFF);

  VoiceRenderStop();
  EXPECT_EQ(status_word_, 0);

  // A loop that makes no sound is left after its first pass: its marker is
  // reported and the chain ends instead of keeping the status busy.
  const std::vector<uint8_t> empty =
      Bytes(VocRepeatBlock(0xFFFF) + VocMarkerBlock(3) + VocTextBlock("") + VocEndRepeatBlock() +
            VocTerminator());
  VoiceRenderStartChain(empty.data(), static_cast<uint32_t>(empty.size()));
  std::vector<int16_t> out;
  ASSERT_GT(RenderUntilIdle(&out), 0);
}

// The walk's budget of a fill counts every block, sounds too: one-frame
// sounds each behind 300 text blocks cannot make a period walk the chain
// for ever, however many of them the period could hold. (44,100 Hz
// 16-bit stereo passes the converter unchanged: a frame out per sound.)
TEST_F(VoiceRenderTest, TinySoundsAmongManyBlocksCostABoundedWalkPerPeriod) {
  const uint32_t text_blocks = 300;
  std::string body;
  for (uint32_t block = 0; block < text_blocks; ++block) body += VocTextBlock("");
  body += VocNewFormatBlock(44100, 16, 2, kVocCodecPcm16, VocPcm16Data(Ramp(1, 5000)));
  const std::vector<uint8_t> chain =
      Bytes(VocRepeatBlock(0xFFFF) + body + VocEndRepeatBlock() + VocTerminator());
  VoiceRenderStartChain(chain.data(), static_cast<uint32_t>(chain.size()));
  const uint32_t periods = 100;
  uint32_t sounding = 0;
  for (uint32_t period = 0; period < periods; ++period) {
    const std::vector<int16_t> frames = RenderPeriod();
    for (uint32_t frame = 0; frame < kPeriod; ++frame) sounding += frames[2 * frame] != 0;
  }
  // A fill tops up a period and its look-ahead (one more period here): its
  // budget is kWorkPerSecond for each second of that, and a pass of the
  // loop costs 300 blocks, one that begins a sound and its frame; the
  // decoder call that crosses the budget may step one call's worth more,
  // and the hand-over fills once more.
  const uint32_t budget = static_cast<uint32_t>(uint64_t{voice_driver::kWorkPerSecond} * 2 *
                                                kPeriod / AudioOutputRateHz());
  const uint32_t pass = (text_blocks + 1) * voice_driver::kBlockWork + voice_driver::kBeginWork + 1;
  const uint32_t most_per_fill =
      (budget + uint32_t{kVocBlockStepsPerCall} * voice_driver::kBlockWork) / pass + 1;
  EXPECT_GE(sounding, periods);
  EXPECT_LE(sounding, (periods + 1) * most_per_fill);
  EXPECT_EQ(status_word_, 0xFFFF);
}

TEST_F(VoiceRenderTest, RateChangingEveryFewSamplesStillPlaysToTheEnd) {
  // 1000 blocks of 4 samples whose rate alternates: a converter per block.
  std::string text;
  for (int block = 0; block < 1000; ++block) {
    text += VocSoundBlock(block % 2 ? 0xD3 : 0xA6, 0, std::string(4, '\xC0'));
  }
  const std::vector<uint8_t> chain = Bytes(text + VocTerminator());
  VoiceRenderStartChain(chain.data(), static_cast<uint32_t>(chain.size()));
  std::vector<int16_t> out;
  ASSERT_GT(RenderUntilIdle(&out), 0);
  const std::vector<int16_t> tail = RenderPeriod();
  out.insert(out.end(), tail.begin(), tail.end());
  // 4 samples at 22,222 Hz come out as 8 device frames, 4 at 11,111 Hz as
  // 16: each block is converted and rounded on its own.
  size_t sound_frames = 0;
  for (size_t frame = 0; frame < out.size() / 2; ++frame) sound_frames += out[2 * frame] != 0;
  EXPECT_NEAR(static_cast<double>(sound_frames), 500.0 * 8 + 500.0 * 16, 100.0);
}

TEST_F(VoiceRenderTest, EmptyOrMissingChainEndsAtOnce) {
  VoiceRenderStartChain(nullptr, 0);
  EXPECT_EQ(status_word_, 0);
  const std::vector<uint8_t> only_end = Bytes(VocTerminator());
  // Nothing to play and nothing queued: the buffer is free at once.
  VoiceRenderStartChain(only_end.data(), 1);
  EXPECT_EQ(status_word_, 0);
  EXPECT_EQ(RenderPeriod(), std::vector<int16_t>(2 * kPeriod, 0));
}

}  // namespace
