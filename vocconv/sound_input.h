// What every input of the converter hands on: pieces of signed 16-bit
// sound, interleaved by channel, each piece in one format. A WAV file keeps
// one format throughout; a VOC file may change rate or channels from block
// to block, so the format travels with every piece.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

namespace vocconv {

struct SoundFormat {
  uint32_t rate_hz = 0;
  uint32_t channels = 0;  // 1 or 2
};

inline bool operator==(const SoundFormat& a, const SoundFormat& b) {
  return a.rate_hz == b.rate_hz && a.channels == b.channels;
}

struct SoundPiece {
  SoundFormat format;
  const int16_t* samples = nullptr;  // frames x channels samples, valid until the next read
  size_t frames = 0;
};

enum class ReadResult { kPiece, kEnd, kFailed };

class SoundInput {
 public:
  virtual ~SoundInput() = default;
  // The next piece (at least one frame), the end, or a failure with its
  // message in *error ("cannot read NAME: reason").
  virtual ReadResult ReadPiece(SoundPiece* piece, std::string* error) = 0;
  // How much of the input has been read, 0 to 1, for the progress line.
  virtual double FractionRead() const = 0;
  // The input's length in seconds when it is known before reading, else 0.
  virtual double KnownDurationSeconds() const = 0;
  // Something the sysop should know about how the input was read, or "".
  virtual std::string Warning() const { return ""; }
};

// Opens path with the page core's reader (PCM WAV and VOC, as KORVCONV.EXE
// reads them), or through libsndfile when that reader leaves the file to a
// host (AIFF, FLAC, Ogg, float or 24-bit WAV, more channels). nullptr with
// the message in *error when it cannot be read ("cannot read NAME:
// reason") or holds a sound the converter cannot take ("cannot convert
// NAME: reason"). path must outlive the input.
std::unique_ptr<SoundInput> OpenSoundInput(const std::string& path, std::string* error);

// The libsndfile reader behind OpenSoundInput; takes over fd, a file
// descriptor open for reading on path (closed on failure too).
std::unique_ptr<SoundInput> OpenLibraryInput(const std::string& path, int fd, std::string* error);

// What a VOC file's block headers say before it is converted: the page's
// length in seconds as the voice driver plays the repeats, 0 when it is
// not to be had, and the warning for the sysop, or "".
struct VocSurvey {
  double seconds = 0;
  std::string warning;
};
VocSurvey SurveyVocFile(const std::string& path);

// A page longer than this (in seconds) is worth a warning: only repeats
// make a VOC page sound so long.
constexpr double kLongPageSeconds = 3600;
// "about 18.2 hours": a long page's length for the warning and the progress.
std::string PageLengthText(double seconds);
// How long the sound of a VOC block chain plays, in seconds, repeats
// counted as the voice driver plays them (an endless one as one pass,
// loops nested deeper than it keeps as one pass), from the block headers
// alone; the estimate gives the warning before a repeat bomb is written.
double VocChainSeconds(const uint8_t* chain, uint64_t length_bytes);

}  // namespace vocconv
