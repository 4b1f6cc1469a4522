// Brings sound of any rate and channel count to the page's format: the
// channels are mixed first (stereo to mono averages, mono to stereo doubles),
// then the rate is converted through libsamplerate's band-limited sinc
// converter. Sound already at the page's rate passes through untouched, so
// a conversion that changes only the container is exact. When the input's
// rate changes (a VOC file's blocks may differ), the sound so far is drained
// at the old rate before the new one starts.
#pragma once

#include <samplerate.h>

#include <functional>
#include <string>
#include <vector>

#include "vocconv/sound_input.h"

namespace vocconv {

// Mixes frames of from_channels into to_channels (1 or 2 each), replacing
// *mixed.
void MixChannels(const int16_t* samples, size_t frames, uint32_t from_channels,
                 uint32_t to_channels, std::vector<int16_t>* mixed);

class RateConverter {
 public:
  // Takes converted frames, interleaved by the output's channel count;
  // answers false to stop the conversion (the writer failed).
  using FrameSink = std::function<bool(const int16_t* samples, size_t frames)>;

  RateConverter(SoundFormat output, FrameSink sink);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  // false with the reason in *error, or with *error empty when the sink
  // refused.
  bool Convert(const SoundPiece& piece, std::string* error);
  // Drains what the converter still holds.
  bool Finish(std::string* error);

 private:
  bool Resample(const int16_t* samples, size_t frames, bool end_of_input, std::string* error);
  bool DrainResampler(std::string* error);

  SoundFormat output_;
  FrameSink sink_;
  SRC_STATE* resampler_ = nullptr;
  uint32_t resampler_input_rate_hz_ = 0;
  std::vector<int16_t> mixed_;
  std::vector<float> float_in_;
  std::vector<float> float_out_;
  std::vector<int16_t> converted_;
};

}  // namespace vocconv
