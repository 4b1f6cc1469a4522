// The inputs the page core's reader leaves to a host, through libsndfile:
// AIFF, FLAC, Ogg, float or 24-bit WAV and the other formats it knows,
// every one handed on as signed 16-bit; the converter takes any of them
// with one or two channels. (PCM WAV files of 8 or 16 bits the core reads
// itself, as KORVCONV.EXE does.)
#include <sndfile.h>
#include <unistd.h>

#include <vector>

#include "vocconv/sound_input.h"

namespace vocconv {
namespace {

constexpr size_t kPieceFrames = 8192;

class WavInput : public SoundInput {
 public:
  WavInput(std::string path, SNDFILE* file, const SF_INFO& info)
      : path_(std::move(path)), file_(file), info_(info) {
    format_.rate_hz = static_cast<uint32_t>(info.samplerate);
    format_.channels = static_cast<uint32_t>(info.channels);
    samples_.resize(kPieceFrames * format_.channels);
  }
  ~WavInput() override { sf_close(file_); }

  ReadResult ReadPiece(SoundPiece* piece, std::string* error) override {
    sf_count_t got = sf_readf_short(file_, samples_.data(), kPieceFrames);
    if (got < 0 || (got == 0 && sf_error(file_) != SF_ERR_NO_ERROR)) {
      *error = "cannot read " + path_ + ": " + sf_strerror(file_);
      return ReadResult::kFailed;
    }
    if (got == 0) return ReadResult::kEnd;
    frames_read_ += got;
    piece->format = format_;
    piece->samples = samples_.data();
    piece->frames = static_cast<size_t>(got);
    return ReadResult::kPiece;
  }

  double FractionRead() const override {
    if (info_.frames <= 0) return 0;
    double fraction = static_cast<double>(frames_read_) / static_cast<double>(info_.frames);
    return fraction > 1 ? 1 : fraction;
  }

  double KnownDurationSeconds() const override {
    return info_.frames > 0 ? static_cast<double>(info_.frames) / info_.samplerate : 0;
  }

 private:
  std::string path_;
  SNDFILE* file_;
  SF_INFO info_;
  SoundFormat format_;
  std::vector<int16_t> samples_;
  sf_count_t frames_read_ = 0;
};

}  // namespace

std::unique_ptr<SoundInput> OpenLibraryInput(const std::string& path, int fd, std::string* error) {
  SF_INFO info = {};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (file == nullptr) {
    close(fd);
    std::string reason = sf_strerror(nullptr);
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    *error = "cannot read " + path + ": " + reason;
    return nullptr;
  }
  if (info.channels < 1 || info.channels > 2) {
    sf_close(file);
    *error = "cannot convert " + path + ": " + std::to_string(info.channels) +
             " channels (only mono and stereo convert)";
    return nullptr;
  }
  if (info.samplerate <= 0) {
    sf_close(file);
    *error = "cannot convert " + path + ": no sample rate";
    return nullptr;
  }
  // Floating-point sources louder than full scale clip instead of wrapping.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return std::make_unique<WavInput>(path, file, info);
}

}  // namespace vocconv
