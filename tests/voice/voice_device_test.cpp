// The hosted voice driver through its far-call interface, on a real SDL
// device: SDL's disk driver, which writes every frame the callback delivers
// into a file. Chains sit in stream buffers the way the player keeps them and
// are handed over by far address.
#include <gtest/gtest.h>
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

namespace {

constexpr uint32_t kStreamBufferBytes = 32769;
constexpr uint32_t kPeriodBytes = kAudioOutputPeriodFrames * 4;

uint8_t g_stream_buffers[2][kStreamBufferBytes];
uint16_t g_status;

uint16_t Status() {
  return __atomic_load_n(&g_status, __ATOMIC_ACQUIRE);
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
  memcpy(g_stream_buffers[buffer], chain.data(), chain.size());
  return FarAddressOf(g_stream_buffers[buffer], kStreamBufferBytes);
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
    g_status = 0;
  }
  void TearDown() override {
    AudioOutputClose();
    VoiceRenderReset();
    unlink(disk_file_.c_str());
  }

  // Init, status word, speaker: the player's start-up.
  void StartDriver() {
    ASSERT_EQ(CallDriver(voice_driver::kInit), 0);
    CallDriver(voice_driver::kSetStatusWord, 0, FarAddressOf(&g_status, sizeof(g_status)));
    CallDriver(voice_driver::kSpeaker, 1);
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
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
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
  CallDriver(voice_driver::kSetStatusWord, 0, FarAddressOf(&g_status, sizeof(g_status)));
  CallDriver(voice_driver::kOutput, 0, PlaceChain(0, IdentityChain(Ramp(100, 0))));
  EXPECT_EQ(Status(), 0);

  setenv("SDL_AUDIODRIVER", "disk", 1);
  EXPECT_EQ(CallDriver(voice_driver::kInit), 0);
  EXPECT_TRUE(AudioOutputIsOpen());
  // Port and IRQ are taken and kept; AX is left as it was.
  EXPECT_EQ(CallDriver(voice_driver::kSetBaseIo, 0x220), 0x220);
  EXPECT_EQ(CallDriver(voice_driver::kSetIrq, 7), 7);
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

TEST_F(VoiceDeviceTest, NextBufferHandedOverAtTheFallOfTheStatusFollowsWithoutSilence) {
  setenv("SDL_DISKAUDIODELAY", "5", 1);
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

}  // namespace
