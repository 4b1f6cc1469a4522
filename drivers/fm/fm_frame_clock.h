// The music clock of the hosted FM driver, counted in output frames: the
// timer ticks of the music (1193180 / divisor a second) laid onto the
// 44,100 Hz frames the audio output renders.
#pragma once

#include <stdint.h>

// Whole ticks that have passed after frame_count output frames:
// floor(frame_count * 1193180 / (divisor * 44100)).
uint64_t FmTicksAfterFrames(uint64_t frame_count, uint32_t divisor);
// The fewest frames after which tick_count ticks have passed (the frame at
// which tick number tick_count falls due).
uint64_t FmFramesForTicks(uint64_t tick_count, uint32_t divisor);
