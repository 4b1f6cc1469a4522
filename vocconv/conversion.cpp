// The conversion pipeline; see conversion.h.
#include "vocconv/conversion.h"

#include <stdio.h>

#include "vocconv/output_file.h"
#include "vocconv/progress.h"
#include "vocconv/rate_converter.h"
#include "vocconv/sound_input.h"

namespace vocconv {
// Pulls pieces of sound from the input and pushes them through the rate converter into the page
// writer, whose callback writes to a temporary output file. The output check and the first read
// come before that file is created, so a refused target or an empty input leaves nothing to
// remove. The converter is finished before the writer it feeds, and Commit comes last. The
// report's plan and counts are filled only after Commit succeeds, while its warning is set early.
bool ConvertSound(const ConversionRequest& request, bool show_progress, ConversionReport* report,
                  std::string* error) {
  const std::string& input_path = request.input_path;
  if (!CheckOutputTarget(input_path, request.output_path, request.force, error)) return false;
  std::unique_ptr<SoundInput> input = OpenSoundInput(input_path, error);
  if (input == nullptr) return false;
  // Said before the work starts: a repeat bomb takes long to write.
  report->warning = input->Warning();
  if (!request.quiet && !report->warning.empty()) {
    fprintf(stderr, "korvconv: %s: %s\n", input_path.c_str(), report->warning.c_str());
  }

  SoundPiece piece;
  ReadResult read = input->ReadPiece(&piece, error);
  if (read == ReadResult::kFailed) return false;
  if (read == ReadResult::kEnd) {
    *error = "cannot convert " + input_path + ": it holds no sound";
    return false;
  }
  // The first piece is read ahead of the plan because a request of 0 takes its rate from that
  // piece's format.
  uint32_t rate_hz =
      request.rate_hz != 0 ? request.rate_hz : DefaultPageRateHz(piece.format.rate_hz);
  PagePlan plan = PlanPage(rate_hz, request.bits, request.channels);
  // A page only some cards play is the sysop's choice, but said once.
  const char* card_note = PageCardNote(plan);
  if (!request.quiet && card_note != nullptr) fprintf(stderr, "korvconv: note: %s\n", card_note);

  PendingOutput output;
  // From here on, any early return leaves the temporary file to the destructor of output, which
  // deletes it.
  if (!output.Create(request.output_path, error)) return false;
  std::string write_error;
  uint64_t page_bytes = 0;
  VocPageWriter writer(plan, [&](const uint8_t* bytes, size_t length_bytes) {
    page_bytes += length_bytes;
    // The bytes are counted before they are written, so a page of exactly 4 GiB passes and the
    // write that would go beyond it is refused whole.
    if (page_bytes > kMaxPageBytes) {
      write_error = "cannot convert " + input_path + ": the page sound would pass 4 GiB";
      return false;
    }
    return output.Write(bytes, length_bytes, &write_error);
  });
  RateConverter converter(
      {plan.rate_hz, plan.channels},
      [&](const int16_t* samples, size_t frames) { return writer.WriteFrames(samples, frames); });
  ProgressLine progress(show_progress, input_path);
  if (input->KnownDurationSeconds() > kLongPageSeconds) {
    progress.SetNote("a page of " + PageLengthText(input->KnownDurationSeconds()));
  }
  std::string convert_error;
  // A write refused inside the callbacks leaves its reason in write_error, which is already a full
  // message and wins. Otherwise convert_error is given the input's name.
  auto failed = [&]() {
    *error =
        !write_error.empty() ? write_error : "cannot convert " + input_path + ": " + convert_error;
    return false;
  };

  while (read == ReadResult::kPiece) {
    if (!converter.Convert(piece, &convert_error)) return failed();
    double seconds = input->KnownDurationSeconds();
    // With no known length, the time shown is the sound written so far: 44100 frames at 22050 Hz
    // give 2 seconds.
    if (seconds == 0) seconds = static_cast<double>(writer.frames_written()) / plan.rate_hz;
    progress.Update(input->FractionRead(), seconds);
    read = input->ReadPiece(&piece, error);
  }
  // ReadPiece was handed error directly, so failed() is not used here: it would overwrite that
  // message.
  if (read == ReadResult::kFailed) return false;
  if (!converter.Finish(&convert_error)) return failed();
  if (!writer.Finish()) return failed();
  progress.Finish();
  if (!output.Commit(error)) return false;

  report->plan = plan;
  report->frames = writer.frames_written();
  report->blocks = writer.blocks_written();
  report->bytes = writer.bytes_written();
  return true;
}

}  // namespace vocconv
