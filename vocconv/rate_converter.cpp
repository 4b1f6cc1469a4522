// Channel mixing and rate conversion; see rate_converter.h.
#include "vocconv/rate_converter.h"

#include <algorithm>

namespace vocconv {
namespace {

// Turns pieces of sound into the output format and hands them to the sink: Convert mixes the
// channels, then either passes the frames on or sends them through Resample in chunks of this
// size. A resampler exists only while pieces differ from the output rate, and it serves one input
// rate. Finish must follow the last piece, or the frames the resampler still holds are lost.
constexpr size_t kOutputChunkFrames = 16384;

}  // namespace

void MixChannels(const int16_t* samples, size_t frames, uint32_t from_channels,
                 uint32_t to_channels, std::vector<int16_t>* mixed) {
  mixed->resize(frames * to_channels);
  int16_t* out = mixed->data();
  if (from_channels == to_channels) {
    std::copy(samples, samples + frames * to_channels, out);
  } else if (from_channels == 2) {
    for (size_t i = 0; i < frames; ++i) {
      // The sum is made in int, so two samples of 32767 do not overflow; the shift rounds down, 3
      // and 4 giving 3.
      out[i] = static_cast<int16_t>((samples[2 * i] + samples[2 * i + 1]) >> 1);
    }
  } else {
    for (size_t i = 0; i < frames; ++i) {
      out[2 * i] = samples[i];
      out[2 * i + 1] = samples[i];
    }
  }
}

RateConverter::RateConverter(SoundFormat output, FrameSink sink)
    : output_(output), sink_(std::move(sink)) {}

RateConverter::~RateConverter() {
  if (resampler_ != nullptr) src_delete(resampler_);
}

bool RateConverter::Convert(const SoundPiece& piece, std::string* error) {
  error->clear();
  MixChannels(piece.samples, piece.frames, piece.format.channels, output_.channels, &mixed_);
  // Draining comes before the new piece goes anywhere, even one that needs no resampling, so the
  // sink gets the sound in order. Afterwards a resampler that still exists has this piece's rate.
  if (resampler_ != nullptr && resampler_input_rate_hz_ != piece.format.rate_hz) {
    if (!DrainResampler(error)) return false;
  }
  if (piece.format.rate_hz == output_.rate_hz) return sink_(mixed_.data(), piece.frames);

  if (resampler_ == nullptr) {
    int status = 0;
    resampler_ = src_new(SRC_SINC_FASTEST, static_cast<int>(output_.channels), &status);
    if (resampler_ == nullptr) {
      *error = src_strerror(status);
      return false;
    }
    resampler_input_rate_hz_ = piece.format.rate_hz;
  }
  return Resample(mixed_.data(), piece.frames, false, error);
}

bool RateConverter::Finish(std::string* error) {
  error->clear();
  return resampler_ == nullptr || DrainResampler(error);
}

bool RateConverter::DrainResampler(std::string* error) {
  bool drained = Resample(nullptr, 0, true, error);
  // Deleted even when draining failed; the null pointer then keeps Finish and the destructor from
  // using it again, and a later piece starts a fresh one.
  src_delete(resampler_);
  resampler_ = nullptr;
  resampler_input_rate_hz_ = 0;
  return drained;
}

bool RateConverter::Resample(const int16_t* samples, size_t frames, bool end_of_input,
                             std::string* error) {
  const size_t channels = output_.channels;
  float_in_.resize(frames * channels);
  // A drain passes no frames and a null pointer, so there is nothing to convert.
  if (frames > 0) {
    src_short_to_float_array(samples, float_in_.data(), static_cast<int>(frames * channels));
  }
  float_out_.resize(kOutputChunkFrames * channels);
  converted_.resize(kOutputChunkFrames * channels);

  SRC_DATA data = {};
  // Output over input: 44100 Hz brought to 22050 Hz gives 0.5.
  data.src_ratio = static_cast<double>(output_.rate_hz) / resampler_input_rate_hz_;
  data.end_of_input = end_of_input ? 1 : 0;
  size_t used_frames = 0;
  for (;;) {
    data.data_in = float_in_.data() + used_frames * channels;
    data.input_frames = static_cast<long>(frames - used_frames);
    data.data_out = float_out_.data();
    data.output_frames = static_cast<long>(kOutputChunkFrames);
    int status = src_process(resampler_, &data);
    if (status != 0) {
      *error = src_strerror(status);
      return false;
    }
    // With input left but nothing taken or produced, the loop would never end.
    if (data.input_frames_used == 0 && data.output_frames_gen == 0 && used_frames < frames) {
      *error = "the rate converter stalled";
      return false;
    }
    used_frames += static_cast<size_t>(data.input_frames_used);
    if (data.output_frames_gen > 0) {
      src_float_to_short_array(float_out_.data(), converted_.data(),
                               static_cast<int>(data.output_frames_gen * channels));
      // *error stays empty here, which tells the caller that the sink refused.
      if (!sink_(converted_.data(), static_cast<size_t>(data.output_frames_gen))) return false;
    }
    bool input_done = used_frames >= frames;
    // Ordinary input is done once it is all taken; the resampler may keep a tail for the next
    // call. A drain goes on until a pass yields no frames.
    if (input_done && (!end_of_input || data.output_frames_gen == 0)) return true;
  }
}

}  // namespace vocconv
