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

// Opens path as a VOC file when it starts with the VOC signature, otherwise
// through libsndfile (WAV and the other formats it reads). nullptr with the
// message in *error when it cannot be read ("cannot read NAME: reason") or
// holds a sound the converter cannot take ("cannot convert NAME: reason").
std::unique_ptr<SoundInput> OpenSoundInput(const std::string& path, std::string* error);

// The two kinds of input behind OpenSoundInput; each takes over fd, a file
// descriptor open for reading on path (closed on failure too).
std::unique_ptr<SoundInput> OpenVocInput(const std::string& path, int fd, std::string* error);
std::unique_ptr<SoundInput> OpenWavInput(const std::string& path, int fd, std::string* error);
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
// True when the first bytes are the 20-byte VOC signature.
bool StartsWithVocSignature(const uint8_t* bytes, size_t length_bytes);

}  // namespace vocconv
