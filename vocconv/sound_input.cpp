// The converter's inputs: the page core's reader first, libsndfile for
// what it leaves to a host.
#include "vocconv/sound_input.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "vocconv/page/page_input.h"

namespace vocconv {
namespace {

// The page core's reader of PCM WAV and VOC files behind the converter's
// input interface; a VOC file's survey gives its length and warning.
class CoreInput : public SoundInput {
 public:
  explicit CoreInput(VocSurvey survey) : survey_(std::move(survey)) {
    const PageInput& in = PageInputState;
    data_bytes_ = in.data_left_bytes;
    if (in.kind == kPageInputWav) {
      const uint32_t frame_bytes = static_cast<uint32_t>(in.channels * in.bits / 8);
      survey_.seconds = static_cast<double>(data_bytes_ / frame_bytes) / in.rate_hz;
    }
  }
  ~CoreInput() override { ClosePageInput(); }

  ReadResult ReadPiece(SoundPiece* piece, std::string* error) override {
    PcmPiece read = {};
    ShortText message;
    const PageRead result = ReadPagePiece(&read, &message);
    if (result == kPageReadFailed) {
      *error = message.bytes;
      return ReadResult::kFailed;
    }
    if (result == kPageReadEnd) return ReadResult::kEnd;
    piece->format.rate_hz = read.rate_hz;
    piece->format.channels = read.channels;
    piece->samples = read.samples;
    piece->frames = read.frames;
    read_seconds_ += static_cast<double>(read.frames) / read.rate_hz;
    return ReadResult::kPiece;
  }

  // By the sound's time where its length is known: within a VOC file's
  // repeats the position says nothing.
  double FractionRead() const override {
    const PageInput& in = PageInputState;
    if (survey_.seconds > 0)
      return read_seconds_ < survey_.seconds ? read_seconds_ / survey_.seconds : 1;
    if (in.kind == kPageInputWav)
      return data_bytes_ == 0 ? 1 : 1 - double(in.data_left_bytes) / data_bytes_;
    const uint32_t chain_bytes = in.walker.chain_length_bytes;
    return chain_bytes == 0 ? 1 : static_cast<double>(in.walker.position) / chain_bytes;
  }
  double KnownDurationSeconds() const override { return survey_.seconds; }
  std::string Warning() const override { return survey_.warning; }

 private:
  VocSurvey survey_;
  uint32_t data_bytes_ = 0;
  double read_seconds_ = 0;
};

}  // namespace

std::unique_ptr<SoundInput> OpenSoundInput(const std::string& path, std::string* error) {
  // The host's own words for a file that is not there or not readable.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + strerror(errno);
    return nullptr;
  }
  ShortText message;
  if (OpenPageInput(path.c_str(), &message)) {
    close(fd);
    VocSurvey survey;
    if (PageInputState.kind == kPageInputVoc) survey = SurveyVocFile(path);
    return std::make_unique<CoreInput>(std::move(survey));
  }
  const bool other_kind = PageInputState.other_kind;
  ClosePageInput();
  if (other_kind) return OpenLibraryInput(path, fd, error);
  close(fd);
  *error = message.bytes;
  return nullptr;
}

}  // namespace vocconv
