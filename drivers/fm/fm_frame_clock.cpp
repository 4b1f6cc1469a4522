// The hosted music clock; see fm_frame_clock.h.
#include "drivers/fm/fm_frame_clock.h"

#include "drivers/audio/audio_output.h"
#include "drivers/fm/fm_rules.h"

// Rounds down: at divisor 18643, 689 frames give 0 ticks and 690 give 1.
uint64_t FmTicksAfterFrames(uint64_t frame_count, uint32_t divisor) {
  return frame_count * kPitInputClockHz / (static_cast<uint64_t>(divisor) * kAudioOutputRateHz);
}

uint64_t FmFramesForTicks(uint64_t tick_count, uint32_t divisor) {
  uint64_t numerator = tick_count * divisor * kAudioOutputRateHz;
  // Adding the denominator less one rounds up: 689.05 frames become 690.
  return (numerator + kPitInputClockHz - 1) / kPitInputClockHz;
}
