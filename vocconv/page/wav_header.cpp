// The WAV header rules; see wav_header.h.
#include "vocconv/page/wav_header.h"

#include "formats/voc.h"
#include "vocconv/page/pcm_resampler.h"

namespace {

// Judges from raw bytes whether a WAV format is PCM the converter takes, and extracts it.
// WavJudgeFormat checks the length before it reads, then the codec, channels, bits and rate; the
// first check to fail picks the verdict, which WavVerdictText puts into words. Nothing is kept
// between calls.
constexpr uint16_t kWavTagPcm = 1;
constexpr uint16_t kWavTagExtensible = 0xFFFE;
constexpr uint16_t kExtensibleSubFormatOffset = 24;

}  // namespace

bool WavTagIs(const uint8_t* tag, const char* name) {
  for (int i = 0; i < 4; ++i) {
    if (tag[i] != static_cast<uint8_t>(name[i])) return false;
  }
  return true;
}

bool WavHeaderMatches(const uint8_t* header) {
  // The RIFF length in bytes 4 to 7 is not looked at.
  return WavTagIs(header, "RIFF") && WavTagIs(header + 8, "WAVE");
}

WavFormatVerdict WavJudgeFormat(const uint8_t* chunk, uint32_t chunk_bytes, WavPcmFormat* format) {
  if (chunk_bytes < kWavMinFormatBytes) return kWavFormatCut;
  uint16_t tag = VocReadLe16(chunk);
  if (tag == kWavTagExtensible) {
    // The longer minimum must hold before the sub-format at offset 24 is read.
    if (chunk_bytes < kWavExtensibleFormatBytes) return kWavFormatCut;
    tag = VocReadLe16(chunk + kExtensibleSubFormatOffset);
  }
  // Tested before the bits, so a 4-bit ADPCM file is reported as not PCM rather than as having a
  // bad sample size.
  if (tag != kWavTagPcm) return kWavFormatNotPcm;
  const uint16_t channels = VocReadLe16(chunk + 2);
  const uint32_t rate_hz = VocReadLe32(chunk + 4);
  const uint16_t bits = VocReadLe16(chunk + 14);
  if (channels != 1 && channels != 2) return kWavFormatBadChannels;
  if (bits != 8 && bits != 16) return kWavFormatBadBits;
  if (rate_hz == 0 || rate_hz > kMaxInputRateHz) return kWavFormatNoRate;
  // *format is written only once every check has passed; on any other verdict it is left as it
  // was.
  format->rate_hz = rate_hz;
  format->channels = channels;
  format->bits = bits;
  // Computed rather than taken from the chunk's own bytes-per-frame field: 2 channels x 16 bits /
  // 8 = 4.
  format->frame_bytes = static_cast<uint16_t>(channels * bits / 8);
  return kWavFormatPcm;
}

const char* WavVerdictText(WavFormatVerdict verdict) {
  switch (verdict) {
    case kWavFormatPcm:
      return "PCM";
    case kWavFormatNotPcm:
      return "not PCM (only 8- and 16-bit PCM WAV files convert)";
    case kWavFormatBadChannels:
      return "neither mono nor stereo";
    case kWavFormatBadBits:
      return "neither 8 nor 16 bits a sample";
    case kWavFormatNoRate:
      return "no sample rate, or one beyond 1,000,000 Hz";
    case kWavFormatCut:
      return "a format chunk cut short";
  }
  return "";
}
