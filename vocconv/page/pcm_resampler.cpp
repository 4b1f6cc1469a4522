// The linear rate converter; see pcm_resampler.h.
#include "vocconv/page/pcm_resampler.h"

// Changes the rate by keeping the previous input frame and emitting points on the line from it to
// the next. ResamplerStart comes first, then ResamplerPush for each piece, then ResamplerFinish,
// all on this one shared state. Push mixes the channels, StepTo interpolates, and Emit gathers
// frames that FlushOutput hands to the sink, at most 512 at a time. A false from the sink travels
// back to the caller.
PcmResampler Resampler;

namespace {

bool FlushOutput() {
  PcmResampler& r = Resampler;
  if (r.output_frames == 0) return true;
  const uint16_t frames = r.output_frames;
  // Cleared before the call, so a refused batch is not offered again.
  r.output_frames = 0;
  return r.sink(r.output, frames);
}

bool Emit(const int16_t* frame) {
  PcmResampler& r = Resampler;
  int16_t* at = r.output + r.output_frames * r.output_channels;
  for (uint16_t channel = 0; channel < r.output_channels; ++channel) at[channel] = frame[channel];
  ++r.frames_out;
  if (++r.output_frames == kResamplerOutputFrames) return FlushOutput();
  return true;
}

// previous + (next - previous) x fraction, the fraction in 1/32768ths.
int16_t Between(int16_t previous, int16_t next, uint32_t fraction) {
  const int32_t difference = static_cast<int32_t>(next) - previous;
  // The product fits 32 bits: at most 65535 x 32767 = 2,147,385,345.
  return static_cast<int16_t>(previous + ((difference * static_cast<int32_t>(fraction)) >> 15));
}

// Every output frame that lies between the previous input frame and next.
bool StepTo(const int16_t* next) {
  PcmResampler& r = Resampler;
  int16_t frame[2];
  // From 11025 to 22050 Hz the positions are 0 and 11025, so each input step gives two frames, at
  // fractions 0 and 16384. From 44100 to 22050 Hz every second step gives none.
  while (r.step_position < r.output_rate_hz) {
    const uint32_t fraction = (r.step_position << 15) / r.output_rate_hz;
    for (uint16_t channel = 0; channel < r.output_channels; ++channel) {
      frame[channel] = Between(r.previous[channel], next[channel], fraction);
    }
    if (!Emit(frame)) return false;
    r.step_position += r.input_rate_hz;
  }
  // The remainder carries into the next input period, which keeps rounding errors from adding up.
  r.step_position -= r.output_rate_hz;
  return true;
}

// The last input frame held for its period.
bool PlayOutPrevious() {
  PcmResampler& r = Resampler;
  if (!r.has_previous) return true;
  // Interpolating the frame towards itself holds its value level for one full period.
  if (!StepTo(r.previous)) return false;
  r.has_previous = false;
  r.step_position = 0;
  return true;
}

}  // namespace

void ResamplerStart(uint32_t output_rate_hz, uint16_t output_channels, ResampledFrameSink sink) {
  Resampler = PcmResampler{};
  Resampler.output_rate_hz = output_rate_hz;
  Resampler.output_channels = output_channels;
  Resampler.sink = sink;
}

bool ResamplerPush(const int16_t* samples, uint16_t frames, uint16_t channels, uint32_t rate_hz) {
  PcmResampler& r = Resampler;
  if (rate_hz != r.input_rate_hz) {
    // The held frame must be played out while input_rate_hz is still the old rate, as StepTo steps
    // by it. On the first push nothing is held and this does nothing.
    if (!PlayOutPrevious()) return false;
    r.input_rate_hz = rate_hz;
  }
  for (uint16_t n = 0; n < frames; ++n) {
    const int16_t* in = samples + n * channels;
    int16_t mixed[2];
    if (r.output_channels == 1) {
      mixed[0] =
          channels == 1 ? in[0] : static_cast<int16_t>((static_cast<int32_t>(in[0]) + in[1]) >> 1);
    } else {
      mixed[0] = in[0];
      mixed[1] = channels == 1 ? in[0] : in[1];
    }
    // The first frame is only stored; output runs one input frame behind until ResamplerFinish.
    if (r.has_previous && !StepTo(mixed)) return false;
    r.previous[0] = mixed[0];
    r.previous[1] = mixed[1];
    r.has_previous = true;
  }
  return true;
}

bool ResamplerFinish() {
  return PlayOutPrevious() && FlushOutput();
}
