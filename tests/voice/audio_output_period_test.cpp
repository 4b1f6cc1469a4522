// The period the audio output asks of each SDL audio driver: the longer one
// only for the voice driver (opened with a drain, its first callback waits
// for the first sound) and only where the server drops its buffer at the
// close, so a stop stays quick everywhere.
#include <gtest/gtest.h>

#include "drivers/audio/audio_output.h"

namespace {

struct PeriodCase {
  const char* driver_name;
  bool with_drain;
  uint32_t period_frames;
};

TEST(AudioOutputPeriodTest, OnlyASoundServerGetsTheLongerPeriod) {
  const PeriodCase cases[] = {
      {"pulseaudio", true, kAudioOutputServerPeriodFrames},
      {"pulseaudio", false, kAudioOutputPeriodFrames},
      {"alsa", true, kAudioOutputPeriodFrames},
      {"pipewire", true, kAudioOutputPeriodFrames},
      {"disk", true, kAudioOutputPeriodFrames},
      {"dummy", true, kAudioOutputPeriodFrames},
      {"PulseAudio", true, kAudioOutputPeriodFrames},  // SDL's names are lower case
      {"", true, kAudioOutputPeriodFrames},
      {nullptr, true, kAudioOutputPeriodFrames},
  };
  for (const PeriodCase& period_case : cases) {
    EXPECT_EQ(AudioOutputPeriodFramesFor(period_case.driver_name, period_case.with_drain),
              period_case.period_frames)
        << (period_case.driver_name == nullptr ? "(none)" : period_case.driver_name)
        << (period_case.with_drain ? " with a drain" : " without");
  }
  // Both fit the driver's queue and keep a stop within 50 ms on a server.
  EXPECT_LE(kAudioOutputServerPeriodFrames * 1000 / kAudioOutputRateHz, 50u);
}

}  // namespace
