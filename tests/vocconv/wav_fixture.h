// WAV inputs for the converter's tests, written through libsndfile.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

namespace kit_test {

// A WAV file of the given samples (interleaved), written by libsndfile.
inline void WriteWav(const std::string& path, int rate_hz, int channels, int sf_subtype,
                     const std::vector<int16_t>& samples) {
  SF_INFO info = {};
  info.samplerate = rate_hz;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | sf_subtype;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return;
  sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
  sf_close(file);
}

}  // namespace kit_test
