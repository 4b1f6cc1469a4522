// The hosted voice driver through its far-call interface, on a real SDL
// device: SDL's disk driver, which writes every frame the callback delivers
// into a file. Chains sit in stream buffers the way the player keeps them and
// are handed over by far address.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "drivers/audio/audio_output.h"
#include "drivers/voice/voc_chain_decoder.h"
#include "drivers/voice/voice_driver.h"
#include "drivers/voice/voice_driver_interface.h"
#include "drivers/voice/voice_render.h"
#include "fixtures/voc_writer.h"
#include "platform/far_memory.h"
#include "vocplay/voice_driver_loader.h"

namespace {

// The block the player's request becomes (a paragraph for each whole 16
// bytes asked and one more) is the block the driver images are built for
// (the DOS driver's assembly checks its image and work area against it).
static_assert((kDriverBlockSize / 16 + 1) * 16 == voice_driver::kDriverBlockBytes,
              "the player's driver block and the drivers' disagree");

constexpr uint32_t kStreamBufferBytes = 32769;
constexpr uint32_t kPeriodBytes = kAudioOutputPeriodFrames * 4;

uint8_t StreamBuffers[2][kStreamBufferBytes];
uint16_t DeviceStatus;

uint16_t Status() {
  return __atomic_load_n(&DeviceStatus, __ATOMIC_ACQUIRE);
}

uint16_t CallDriver(uint16_t function, uint16_t ax = 0, FarAddress address = {0, 0}) {
  DriverCallRecord registers = {};
  registers.bx = function;
  registers.ax = ax;
  registers.es = address.segment;
  registers.di = address.offset;
  HostedVoiceDriverCall(&registers);
  return registers.ax;
}

FarAddress PlaceChain(int buffer, const std::string& chain) {
  EXPECT_LE(chain.size(), kStreamBufferBytes);
  memcpy(StreamBuffers[buffer], chain.data(), chain.size());
  return FarAddressOf(StreamBuffers[buffer], kStreamBufferBytes);
}

std::vector<int16_t> Ramp(uint32_t frames, int start) {
  std::vector<int16_t> samples;
  for (uint32_t i = 0; i < frames; ++i) {
    samples.push_back(static_cast<int16_t>(1 + (start + 5 * i) % 30000));
    samples.push_back(static_cast<int16_t>(-1 - (start + 9 * i) % 30000));
  }
  return samples;
}

std::string IdentityChain(const std::vector<int16_t>& samples) {
  return VocNewFormatBlock(44100, 16, 2, kVocCodecPcm16, VocPcm16Data(samples)) + VocTerminator();
}

bool WaitFor(const std::function<bool()>& done, int limit_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

class VoiceDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_file_ =
        std::string(KOR_BUILD_DIR) + "/voice_device_test_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", disk_file_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    VoiceRenderReset();
    DeviceStatus = 0;
  }
  void TearDown() override {
    AudioOutputClose();
    VoiceRenderReset();
    unlink(disk_file_.c_str());
  }

  // Init, status word, speaker: the player's start-up.
  void StartDriver() {
    ASSERT_EQ(CallDriver(voice_driver::kInit), 0);
    CallDriver(voice_driver::kSetStatusWord, 0, FarAddressOf(&DeviceStatus, sizeof(DeviceStatus)));
    CallDriver(voice_driver::kSpeaker, 1);
  }

  // Plays the chains at the device's pace, one stream buffer after the
  // other, each handed over when the status falls (the player's way), and
  // closes the output.
  // The device runs in real time (a period per 23 ms), so the hand-over has
  // the period a real device gives a player, whatever the load on the host.
  void PlayAtTheDevicePace(const std::vector<std::string>& chains) {
    setenv("SDL_DISKAUDIODELAY", "23", 1);
    StartDriver();
    int buffer = 0;
    for (const std::string& chain : chains) {
      CallDriver(6, 0, PlaceChain(buffer, chain));
      ASSERT_TRUE(WaitFor([] { return Status() == 0; }));
      buffer ^= 1;
    }
    AudioOutputClose();
  }

  // The sound on the disk, and its first and last frames louder than the
  // 8-bit steps around silence.
  std::vector<int16_t> DiskSound(size_t* first, size_t* last) {
    std::vector<int16_t> samples = DiskSamples();
    *first = samples.size();
    *last = 0;
    for (size_t frame = 0; 2 * frame < samples.size(); ++frame) {
      if (abs(samples[2 * frame]) <= 1024) continue;
      if (*first == samples.size()) *first = frame;
      *last = frame;
    }
    return samples;
  }

  uint64_t DiskBytes() {
    struct stat info;
    return stat(disk_file_.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  }

  std::vector<int16_t> DiskSamples() {
    std::ifstream file(disk_file_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  // The samples from the first nonzero one on.
  std::vector<int16_t> DiskSoundFromFirstNonzero() {
    std::vector<int16_t> samples = DiskSamples();
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0) ++first;
    first -= first % 2;
    return std::vector<int16_t>(samples.begin() + first, samples.end());
  }

  std::string disk_file_;
};

TEST_F(VoiceDeviceTest, InitAnswersZeroOnlyWhenTheDeviceOpens) {
  setenv("SDL_AUDIODRIVER", "nonexistent", 1);
  EXPECT_NE(CallDriver(voice_driver::kInit), 0);
  EXPECT_FALSE(AudioOutputIsOpen());
  // Output without a device never leaves the status stuck at busy.
  CallDriver(voice_driver::kSetStatusWord, 0, FarAddressOf(&DeviceStatus, sizeof(DeviceStatus)));
  CallDriver(voice_driver::kOutput, 0, PlaceChain(0, IdentityChain(Ramp(100, 0))));
  EXPECT_EQ(Status(), 0);

  setenv("SDL_AUDIODRIVER", "disk", 1);
  EXPECT_EQ(CallDriver(voice_driver::kInit), 0);
  EXPECT_TRUE(AudioOutputIsOpen());
  // Port and IRQ are taken and answered 0, as the DOS driver answers.
  EXPECT_EQ(CallDriver(voice_driver::kSetBaseIo, 0x220), 0);
  EXPECT_EQ(CallDriver(voice_driver::kSetIrq, 7), 0);
}

// A setting no Sound Blaster can have fails init, so the value the player
// shows is the value used; the calls the hosted driver does not play are
// answered as the DOS driver answers what it cannot do.
TEST_F(VoiceDeviceTest, InitRefusesACardSettingNoCardCanHave) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  struct Case {
    uint16_t irq, port, answer;
  } const cases[] = {
      {7, 0x220, voice_driver::kInitReady},        {5, 0x240, voice_driver::kInitReady},
      {2, 0x210, voice_driver::kInitReady},        {15, 0x280, voice_driver::kInitReady},
      {263, 0x220, voice_driver::kInitBadSetting}, {4, 0x220, voice_driver::kInitBadSetting},
      {0, 0x220, voice_driver::kInitBadSetting},   {16, 0x220, voice_driver::kInitBadSetting},
      {7, 220, voice_driver::kInitBadSetting},     {7, 0x225, voice_driver::kInitBadSetting},
      {7, 0x290, voice_driver::kInitBadSetting},   {7, 0x200, voice_driver::kInitBadSetting},
  };
  for (const Case& c : cases) {
    AudioOutputClose();
    CallDriver(voice_driver::kSetIrq, c.irq);
    CallDriver(voice_driver::kSetBaseIo, c.port);
    EXPECT_EQ(CallDriver(voice_driver::kInit), c.answer) << c.irq << " " << c.port;
    EXPECT_EQ(AudioOutputIsOpen(), c.answer == voice_driver::kInitReady) << c.irq << " " << c.port;
  }
  struct Answer {
    uint16_t function, ax;
  } const answers[] = {
      {voice_driver::kVersion, voice_driver::kDriverVersion},
      {voice_driver::kRecord, voice_driver::kAnswerNotNow},
      {voice_driver::kPause, voice_driver::kAnswerNotNow},
      {voice_driver::kContinue, voice_driver::kAnswerNotNow},
      {voice_driver::kBreakLoop, voice_driver::kAnswerNotNow},
      {voice_driver::kStop, voice_driver::kAnswerDone},
      {voice_driver::kFunctionCount, voice_driver::kAnswerUnknown},
      {0x1234, voice_driver::kAnswerUnknown},
  };
  for (const Answer& a : answers) EXPECT_EQ(CallDriver(a.function, 0x5555), a.ax) << a.function;
  CallDriver(voice_driver::kSetIrq, 7);
  CallDriver(voice_driver::kSetBaseIo, 0x220);
}

TEST_F(VoiceDeviceTest, OutputReturnsAtOncePlaysInTheBackgroundAndTheTailIsHeard) {
  // Paced: one period per 5 ms, so 8000 frames take about 40 ms to play
  // and the status falls while the last period is still queued.
  setenv("SDL_DISKAUDIODELAY", "5", 1);
  StartDriver();
  const std::vector<int16_t> samples = Ramp(8000, 0);
  CallDriver(voice_driver::kOutput, 0, PlaceChain(0, IdentityChain(samples)));
  EXPECT_EQ(Status(), 0xFFFF);
  ASSERT_TRUE(WaitFor([] { return Status() == 0; }));
  AudioOutputClose();  // what the process's exit does

  const std::vector<int16_t> sound = DiskSoundFromFirstNonzero();
  ASSERT_GE(sound.size(), samples.size());
  EXPECT_EQ(std::vector<int16_t>(sound.begin(), sound.begin() + samples.size()), samples);
  for (size_t i = samples.size(); i < sound.size(); ++i) ASSERT_EQ(sound[i], 0) << i;
}

// The device opens at init, long before the first buffer is read; its first
// callback must still render the page's first frames, not silence that a
// sound server would play ahead of them. The first callback waits a little
// for the first chain; the chain here comes while it waits, as the player's
// first buffer does. (SDL itself may write one period of silence first, in
// the moment between opening the device and unpausing it.)
TEST_F(VoiceDeviceTest, TheFirstPeriodTheCallbackRendersHoldsTheFirstChain) {
  setenv("SDL_DISKAUDIODELAY", "5", 1);
  StartDriver();
  ASSERT_TRUE(WaitFor([] { return VoiceRenderFirstCallbackWaiting(); }, 90));
  const std::vector<int16_t> samples = Ramp(3000, 0);
  CallDriver(6, 0, PlaceChain(0, IdentityChain(samples)));
  EXPECT_EQ(Status(), 0xFFFF);  // busy from the return of the output call on
  ASSERT_TRUE(WaitFor([] { return Status() == 0; }));
  AudioOutputClose();

  std::vector<int16_t> sound = DiskSamples();
  size_t leading_silence = 0;
  while (leading_silence < sound.size() && sound[leading_silence] == 0) ++leading_silence;
  EXPECT_LE(leading_silence, 2u * kAudioOutputPeriodFrames);
  sound.erase(sound.begin(), sound.begin() + leading_silence);
  ASSERT_GE(sound.size(), samples.size());
  EXPECT_EQ(std::vector<int16_t>(sound.begin(), sound.begin() + samples.size()), samples);
}

// The player registers its status word and turns the speaker on while the
// first callback may already be waiting for the first chain; those calls
// return at once instead of holding the program until the wait runs out,
// so the first chain still reaches the waiting callback.
TEST_F(VoiceDeviceTest, CallsWhileTheFirstCallbackWaitsNeitherStallNorLoseTheHandOver) {
  setenv("SDL_DISKAUDIODELAY", "5", 1);
  ASSERT_EQ(CallDriver(voice_driver::kInit), 0);
  ASSERT_TRUE(WaitFor([] { return VoiceRenderFirstCallbackWaiting(); }, 90));
  CallDriver(voice_driver::kSetStatusWord, 0, FarAddressOf(&DeviceStatus, sizeof(DeviceStatus)));
  CallDriver(voice_driver::kSpeaker, 1);
  EXPECT_EQ(Status(), 0);
  EXPECT_TRUE(VoiceRenderFirstCallbackWaiting());
  const std::vector<int16_t> samples = Ramp(3000, 0);
  CallDriver(voice_driver::kOutput, 0, PlaceChain(0, IdentityChain(samples)));
  EXPECT_EQ(Status(), 0xFFFF);
  ASSERT_TRUE(WaitFor([] { return Status() == 0; }));
  AudioOutputClose();
  const std::vector<int16_t> sound = DiskSoundFromFirstNonzero();
  ASSERT_GE(sound.size(), samples.size());
  EXPECT_EQ(std::vector<int16_t>(sound.begin(), sound.begin() + samples.size()), samples);
}

// A terminate right after the first output, which the device's first
// callback may or may not have taken yet, still silences the page within
// the one period that callback renders, and frees the buffer.
TEST_F(VoiceDeviceTest, TerminateRightAfterTheFirstOutputSilencesWithinOnePeriod) {
  setenv("SDL_DISKAUDIODELAY", "200", 1);  // slow periods: the terminate comes inside the first
  StartDriver();
  CallDriver(6, 0, PlaceChain(0, IdentityChain(Ramp(3 * kAudioOutputPeriodFrames, 0))));
  CallDriver(9);
  EXPECT_EQ(Status(), 0);
  AudioOutputClose();
  size_t sound_frames = 0;
  const std::vector<int16_t> samples = DiskSamples();
  for (size_t frame = 0; 2 * frame < samples.size(); ++frame)
    sound_frames += samples[2 * frame] != 0;
  EXPECT_LE(sound_frames, static_cast<size_t>(kAudioOutputPeriodFrames));
}

// Closing after the page's natural end waits until the device has played
// its latency in silence behind the last sound, so a sound server that
// still holds the end plays it before the stream goes away.
TEST_F(VoiceDeviceTest, CloseAfterTheEndWaitsForTheDeviceLatencyInSilence) {
  setenv("SDL_DISKAUDIODELAY", "5", 1);
  StartDriver();
  CallDriver(6, 0, PlaceChain(0, IdentityChain(Ramp(3000, 0))));
  ASSERT_TRUE(WaitFor([] { return Status() == 0; }));
  AudioOutputClose();

  const std::vector<int16_t> samples = DiskSamples();
  size_t last_sound_frame = 0;
  for (size_t frame = 0; 2 * frame < samples.size(); ++frame) {
    if (samples[2 * frame] != 0) last_sound_frame = frame;
  }
  EXPECT_GE(samples.size() / 2 - (last_sound_frame + 1),
            static_cast<size_t>(kAudioOutputLatencyFrames));
}

TEST_F(VoiceDeviceTest, NextBufferHandedOverAtTheFallOfTheStatusFollowsWithoutSilence) {
  setenv("SDL_DISKAUDIODELAY", "23", 1);  // real time, as a player meets it
  StartDriver();
  const std::vector<int16_t> first = Ramp(4000, 0), second = Ramp(3000, 17), third = Ramp(2000, 3);
  CallDriver(voice_driver::kOutput, 0, PlaceChain(0, IdentityChain(first)));
  ASSERT_TRUE(WaitFor([] { return Status() == 0; }));
  CallDriver(voice_driver::kOutput, 0, PlaceChain(1, IdentityChain(second)));
  ASSERT_TRUE(WaitFor([] { return Status() == 0; }));
  CallDriver(voice_driver::kOutput, 0, PlaceChain(0, IdentityChain(third)));
  ASSERT_TRUE(WaitFor([] { return Status() == 0; }));
  AudioOutputClose();

  std::vector<int16_t> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), third.begin(), third.end());
  const std::vector<int16_t> sound = DiskSoundFromFirstNonzero();
  ASSERT_GE(sound.size(), expected.size());
  EXPECT_EQ(std::vector<int16_t>(sound.begin(), sound.begin() + expected.size()), expected);
}

TEST_F(VoiceDeviceTest, TerminateSilencesWithinOnePeriod) {
  StartDriver();
  const std::string loop =
      VocRepeatBlock(0xFFFF) +
      VocNewFormatBlock(44100, 16, 2, kVocCodecPcm16, VocPcm16Data(Ramp(3000, 0))) +
      VocEndRepeatBlock() + VocTerminator();
  CallDriver(voice_driver::kOutput, 0, PlaceChain(0, loop));
  const uint64_t bytes_at_output = DiskBytes();  // the device ran silent before
  ASSERT_TRUE(WaitFor([&] { return DiskBytes() > bytes_at_output + 20 * kPeriodBytes; }));
  EXPECT_EQ(Status(), 0xFFFF);  // endless: still playing
  const uint64_t bytes_before_terminate = DiskBytes();
  CallDriver(voice_driver::kTerminate);
  const uint64_t bytes_at_terminate = DiskBytes();
  EXPECT_EQ(Status(), 0);
  ASSERT_TRUE(WaitFor([&] { return DiskBytes() > bytes_at_terminate + 6 * kPeriodBytes; }));
  AudioOutputClose();

  const std::vector<int16_t> samples = DiskSamples();
  // At most the one period the callback had returned but SDL had not yet
  // written may follow; everything after it is silence.
  const size_t silent_from = (bytes_at_terminate + kPeriodBytes) / 2;
  ASSERT_GT(samples.size(), silent_from);
  for (size_t i = silent_from; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << i;
  EXPECT_NE(samples[bytes_before_terminate / 2 - 2], 0);  // it was playing up to there
}

TEST_F(VoiceDeviceTest, CloseIsBoundedWhileAnEndlessLoopStillPlays) {
  setenv("SDL_DISKAUDIODELAY", "23", 1);  // real time
  StartDriver();
  const std::string loop = VocRepeatBlock(0xFFFF) +
                           VocSoundBlock(0xD3, 0, std::string(500, '\xC0')) + VocEndRepeatBlock() +
                           VocTerminator();
  CallDriver(voice_driver::kOutput, 0, PlaceChain(0, loop));
  const auto start = std::chrono::steady_clock::now();
  AudioOutputClose();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(AudioOutputIsOpen());
  // The drain gives up after its cap instead of waiting for an end that
  // never comes (the bound here is loose: it only tells a hang apart).
  EXPECT_LT(waited, std::chrono::seconds(3));
}

// The largest second difference of the left channel over frames [from, to)
// of samples, and where it is. A 440 Hz tone at the device rate bends by at
// most amplitude x (2 pi 440 / 44,100)^2 per frame, about 100 at full 8-bit
// amplitude; a dip or a step bends it by thousands.
double LargestBend(const std::vector<int16_t>& samples, size_t from, size_t to,
                   size_t* where = nullptr) {
  double largest = 0;
  for (size_t frame = from < 1 ? 1 : from; frame < to && 2 * frame + 2 < samples.size(); ++frame) {
    const double bend = fabs(static_cast<double>(samples[2 * frame - 2]) -
                             2.0 * samples[2 * frame] + samples[2 * frame + 2]);
    if (bend > largest) {
      largest = bend;
      if (where != nullptr) *where = frame;
    }
  }
  return largest;
}

struct SeamCase {
  uint32_t rate_hz;
  std::vector<uint32_t> chain_samples;  // how the tone is cut into buffers
};

class VoiceDeviceSeamTest : public VoiceDeviceTest,
                            public ::testing::WithParamInterface<SeamCase> {};

// A 440 Hz 8-bit tone over several stream buffers, the first a format block
// and the rest continuation blocks, the way a long page arrives, rendered at
// the device's pace and each buffer handed over when the status falls: the
// waveform bends no more at the seams than anywhere else in the tone, and
// the tone keeps its exact length.
TEST_P(VoiceDeviceSeamTest, ConvertedToneContinuesAcrossEverySeam) {
  const SeamCase& seam_case = GetParam();
  uint32_t total_samples = 0;
  for (uint32_t samples : seam_case.chain_samples) total_samples += samples;
  const std::string tone = VocTone8Data(total_samples, seam_case.rate_hz, 440.0, 100);

  std::vector<std::string> chains;
  uint32_t done = 0;
  for (uint32_t samples : seam_case.chain_samples) {
    const std::string data = tone.substr(done, samples);
    const std::string block = done == 0
                                  ? VocNewFormatBlock(seam_case.rate_hz, 8, 1, kVocCodecPcm8, data)
                                  : VocContinuationBlock(data);
    chains.push_back(block + VocTerminator());
    done += samples;
  }
  PlayAtTheDevicePace(chains);

  size_t first = 0, last = 0;
  const std::vector<int16_t> sound = DiskSound(&first, &last);
  ASSERT_LT(first, last);
  const double length_frames =
      static_cast<double>(total_samples) * double{kAudioOutputRateHz} / seam_case.rate_hz;
  EXPECT_NEAR(static_cast<double>(last - first), length_frames, 8.0);
  // The resampler rings where the tone starts from silence and falls into
  // it; everywhere between, only the 8-bit steps and the filter's ripple
  // show, far below the thousands of a dip.
  size_t where = 0;
  EXPECT_LT(LargestBend(sound, first + 32, last - 32, &where), 400.0)
      << "at frame " << where - first << " of the tone";
}

INSTANTIATE_TEST_SUITE_P(Rates, VoiceDeviceSeamTest,
                         ::testing::Values(SeamCase{11025, {3000, 2500, 4100, 3333}},
                                           SeamCase{22222, {6000, 5000, 8200, 6667}}),
                         [](const ::testing::TestParamInfo<SeamCase>& info) {
                           return std::to_string(info.param.rate_hz) + "Hz";
                         });

// A page whose second buffer changes the rate: the first part is finished
// where the format changes, the second starts afresh, and both play whole,
// one right behind the other.
TEST_F(VoiceDeviceTest, FormatChangingBetweenBuffersPlaysBothPartsWhole) {
  struct Part {
    uint32_t rate_hz;
    uint32_t samples;
  };
  const Part parts[] = {{11025, 3000}, {22222, 5000}};
  std::vector<std::string> chains;
  std::vector<double> part_frames;
  for (const Part& part : parts) {
    const std::string data = VocTone8Data(part.samples, part.rate_hz, 440.0, 100);
    chains.push_back(VocNewFormatBlock(part.rate_hz, 8, 1, kVocCodecPcm8, data) + VocTerminator());
    part_frames.push_back(static_cast<double>(part.samples) * double{kAudioOutputRateHz} /
                          part.rate_hz);
  }
  PlayAtTheDevicePace(chains);

  size_t first = 0, last = 0;
  const std::vector<int16_t> sound = DiskSound(&first, &last);
  ASSERT_LT(first, last);
  EXPECT_NEAR(static_cast<double>(last - first), part_frames[0] + part_frames[1], 8.0);
  // Each part is its tone throughout; only where one ends and the next
  // starts from silence may the resampler ring.
  const size_t change = first + static_cast<size_t>(part_frames[0]);
  EXPECT_LT(LargestBend(sound, first + 32, change - 32), 400.0);
  EXPECT_LT(LargestBend(sound, change + 32, last - 32), 400.0);
}

}  // namespace
