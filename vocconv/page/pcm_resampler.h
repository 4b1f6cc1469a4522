// The DOS converter's rate and channel converter: frames of signed 16-bit
// sound in, at any rate and one or two channels, frames out at the page's
// rate and channel count. Channels are mixed first (stereo to mono averages
// the two, mono to stereo doubles it); the rate then changes by linear
// interpolation between neighbouring input frames, stepped in whole
// numbers (each output frame lies output-rate-ths of an input period on),
// so the length never drifts and sound already at the page's rate passes
// through unchanged. Simple, not band-limited: the Linux korvconv's
// resampler is the better one for rates far apart.
#pragma once

#include <stdint.h>

enum : uint16_t { kResamplerOutputFrames = 512 };
// The fastest input rate taken (its step still fits 32 bits).
enum : uint32_t { kMaxInputRateHz = 1000000 };

// Takes converted frames, interleaved by the output's channels; false
// stops the conversion.
typedef bool (*ResampledFrameSink)(const int16_t* samples, uint16_t frames);

struct PcmResampler {
  uint32_t output_rate_hz;
  uint16_t output_channels;
  ResampledFrameSink sink;
  uint32_t input_rate_hz;  // 0 before the first frame
  bool has_previous;
  int16_t previous[2];
  // Where the next output frame lies past the previous input frame, in
  // output-rate-ths of an input period: emitted while below output_rate_hz.
  uint32_t step_position;
  int16_t output[kResamplerOutputFrames * 2];
  uint16_t output_frames;
  uint32_t frames_out;
};

extern PcmResampler Resampler;

void ResamplerStart(uint32_t output_rate_hz, uint16_t output_channels, ResampledFrameSink sink);
// Frames interleaved by channels (1 or 2) at rate_hz. A new rate first
// finishes the sound at the old one.
bool ResamplerPush(const int16_t* samples, uint16_t frames, uint16_t channels, uint32_t rate_hz);
// Plays out the last input frame and hands on what is left.
bool ResamplerFinish();
