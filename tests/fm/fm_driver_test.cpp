// The hosted FM driver through its function calls, rendering through SDL's
// disk audio driver as fast as the callback runs (no sound card, no pacing).
#include "drivers/fm/fm_driver.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drivers/audio/audio_output.h"
#include "drivers/fm/fm_driver_interface.h"
#include "fixtures/cmf_writer.h"
#include "platform/driver_call.h"
#include "platform/far_memory.h"

namespace {

constexpr uint32_t kFrameBytes = 4;
constexpr uint32_t kPeriodBytes = kAudioOutputPeriodFrames * kFrameBytes;

// Memory handed to the driver stays where it is for the whole test program:
// the far-memory map keeps every address it has given out.
uint8_t* KeptCopy(const std::string& bytes) {
  static std::vector<std::unique_ptr<uint8_t[]>> kept;
  kept.emplace_back(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), kept.back().get());
  return kept.back().get();
}

uint8_t FmStatusByte = 0;

class HostedFmDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AudioOutputClose();
    disk_file_ = (std::filesystem::temp_directory_path() /
                  ("fm_driver_test_" + std::to_string(getpid()) + ".raw"))
                     .string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", disk_file_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
  }

  void TearDown() override {
    Call(fm_driver::kReset);
    AudioOutputClose();
    std::filesystem::remove(disk_file_);
  }

  uint16_t Call(uint16_t function, uint16_t ax = 0, uint16_t cx = 0, FarAddress address = {0, 0}) {
    DriverCallRecord registers = {};
    registers.bx = function;
    registers.ax = ax;
    registers.cx = cx;
    if (!FarIsNull(address)) {
      registers.dx = address.segment;
      registers.ax = address.offset;
    }
    HostedFmDriverCall(&registers);
    return registers.ax;
  }

  uint8_t Status() const { return ReadDriverStatusByte(&FmStatusByte); }

  // Loads a CMF file the way the player does and starts it.
  uint16_t LoadAndPlay(const std::string& cmf) {
    uint8_t* image = KeptCopy(cmf);
    uint32_t length = static_cast<uint32_t>(cmf.size());
    uint16_t instrument_offset = image[6] | (image[7] << 8);
    uint16_t music_offset = image[8] | (image[9] << 8);
    uint16_t ticks_per_second = image[12] | (image[13] << 8);
    uint16_t count = image[36] | (image[37] << 8);
    Call(fm_driver::kSetStatusByte, 0, 0, FarAddressOf(&FmStatusByte, 1));
    Call(fm_driver::kSetClockRate, static_cast<uint16_t>(1193180 / ticks_per_second));
    Call(fm_driver::kSetInstruments, 0, count,
         FarAddressOf(image + instrument_offset, length - instrument_offset));
    return Call(fm_driver::kPlayMusic, 0, 0,
                FarAddressOf(image + music_offset, length - music_offset));
  }

  uint64_t DiskBytes() const {
    std::error_code error;
    uint64_t size = std::filesystem::file_size(disk_file_, error);
    return error ? 0 : size;
  }

  // Waits (bounded) until the disk file holds at least bytes.
  bool WaitForDiskBytes(uint64_t bytes) const {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (DiskBytes() < bytes) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  bool WaitForStatus(uint8_t value) const {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Status() != value) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // The samples the disk file holds from byte from to byte to.
  std::vector<int16_t> DiskSamples(uint64_t from, uint64_t to) const {
    std::ifstream in(disk_file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<int16_t> samples((to - from) / 2);
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * 2));
    samples.resize(static_cast<size_t>(in.gcount()) / 2);
    return samples;
  }

  static bool AllSilent(const std::vector<int16_t>& samples) {
    for (int16_t s : samples) {
      if (s != 0) return false;
    }
    return true;
  }

  std::string disk_file_;
};

TEST_F(HostedFmDriverTest, ResetAnswersZeroPlaySoundsAndResetSilences) {
  ASSERT_EQ(Call(fm_driver::kReset), 0);
  EXPECT_TRUE(AudioOutputIsOpen());
  FmStatusByte = 0x55;
  ASSERT_EQ(LoadAndPlay(CmfHeldChordTune(60)), 0);
  EXPECT_EQ(Status(), 0xFF);

  uint64_t start = DiskBytes();
  ASSERT_TRUE(WaitForDiskBytes(start + 44100 * kFrameBytes));
  EXPECT_FALSE(AllSilent(DiskSamples(start, start + 44100 * kFrameBytes)));
  EXPECT_EQ(Status(), 0xFF);  // 60 s of music: still playing

  ASSERT_EQ(Call(fm_driver::kReset), 0);
  EXPECT_EQ(Status(), 0);
  // At most the period being rendered when the reset came still sounds.
  uint64_t at_reset = DiskBytes() + 2 * kPeriodBytes;
  ASSERT_TRUE(WaitForDiskBytes(at_reset + 8 * kPeriodBytes));
  EXPECT_TRUE(AllSilent(DiskSamples(at_reset, at_reset + 8 * kPeriodBytes)));
}

// The program's end: a reset, then the close. The reset silences at once,
// but what the chip rendered before it is still in the device, so the close
// first lets the output's latency of silence follow it, and no more than
// the drain's limit.
TEST_F(HostedFmDriverTest, TheEndIsFollowedByTheLatencyInSilenceBeforeTheClose) {
  setenv("SDL_DISKAUDIODELAY", "5", 1);  // paced: one period per 5 ms
  ASSERT_EQ(Call(fm_driver::kReset), 0);
  ASSERT_EQ(LoadAndPlay(CmfHeldChordTune(60)), 0);
  const uint64_t start = DiskBytes();
  ASSERT_TRUE(WaitForDiskBytes(start + 8 * kPeriodBytes));
  ASSERT_EQ(Call(fm_driver::kReset), 0);
  AudioOutputClose();  // what the process's exit does

  const std::vector<int16_t> samples = DiskSamples(0, DiskBytes());
  size_t end_of_sound = samples.size();
  while (end_of_sound > 0 && samples[end_of_sound - 1] == 0) --end_of_sound;
  ASSERT_GT(end_of_sound, 0u);
  const uint64_t silent_frames = (samples.size() - end_of_sound) / 2;
  EXPECT_GE(silent_frames, kAudioOutputLatencyFrames);
  EXPECT_LE(silent_frames, kAudioOutputLatencyFrames + 2 * kAudioOutputPeriodFrames);
}

TEST_F(HostedFmDriverTest, StatusFallsToZeroWhenTheMusicEnds) {
  ASSERT_EQ(Call(fm_driver::kReset), 0);
  ASSERT_EQ(LoadAndPlay(MakeExampleCmfTune()), 0);
  uint64_t start = DiskBytes();
  EXPECT_TRUE(WaitForStatus(0));
  // The end came after the music's own length, not before.
  EXPECT_GE(DiskBytes() - start, 5ull * 44100 * kFrameBytes);
}

TEST_F(HostedFmDriverTest, ReadsOnlyWhatTheImageHolds) {
  ASSERT_EQ(Call(fm_driver::kReset), 0);
  // Ten instruments declared, two in memory; music cut inside its last event.
  CmfFileParts parts;
  parts.instruments = {CmfInstrumentRecord({0x01, 0x01, 0x10}),
                       CmfInstrumentRecord({0x02, 0x01, 0x10})};
  parts.events = {{0, CmfProgramChange(0, 9)},
                  {0, CmfNoteOn(0, 60, 100)},
                  {48, CmfNoteOff(0, 60)},
                  {48, CmfNoteOn(0, 62, 100)}};
  std::string cmf = BuildCmfFileCutInsideLastEvent(parts);
  uint32_t music_start = CmfMusicStart(parts);
  uint8_t* table = KeptCopy(cmf.substr(kCmfHeaderBytes, 32));
  uint8_t* music = KeptCopy(cmf.substr(music_start));

  FmStatusByte = 0x55;
  Call(fm_driver::kSetStatusByte, 0, 0, FarAddressOf(&FmStatusByte, 1));
  EXPECT_EQ(Status(), 0);
  Call(fm_driver::kSetClockRate, 1193180 / 96);
  Call(fm_driver::kSetInstruments, 0, 10, FarAddressOf(table, 32));
  ASSERT_EQ(Call(fm_driver::kPlayMusic, 0, 0,
                 FarAddressOf(music, static_cast<uint32_t>(cmf.size() - music_start))),
            0);
  EXPECT_TRUE(WaitForStatus(0));
}

TEST_F(HostedFmDriverTest, RefusesWhatItCannotDo) {
  ASSERT_EQ(Call(fm_driver::kReset), 0);
  EXPECT_NE(Call(fm_driver::kPlayMusic, 0, 0, FarAddress{0xFFF0, 0x0000}),
            0);                   // nothing mapped there
  EXPECT_EQ(Call(0x33), 0xFFFF);  // no such function
  ASSERT_EQ(LoadAndPlay(CmfHeldChordTune(60)), 0);
  EXPECT_NE(LoadAndPlay(CmfHeldChordTune(60)), 0);  // already playing
}

TEST_F(HostedFmDriverTest, ResetAnswersNonzeroWhenThereIsNoAudio) {
  setenv("SDL_AUDIODRIVER", "nonexistent", 1);
  EXPECT_NE(Call(fm_driver::kReset), 0);
  EXPECT_FALSE(AudioOutputIsOpen());
  EXPECT_NE(LoadAndPlay(MakeExampleCmfTune()), 0);

  setenv("SDL_AUDIODRIVER", "disk", 1);  // audio back: the driver comes back with it
  EXPECT_EQ(Call(fm_driver::kReset), 0);
}

}  // namespace
