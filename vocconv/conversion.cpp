// The conversion pipeline; see conversion.h.
#include "vocconv/conversion.h"

#include <stdio.h>

#include "vocconv/output_file.h"
#include "vocconv/page/page_writer.h"
#include "vocconv/progress.h"
#include "vocconv/rate_converter.h"
#include "vocconv/sound_input.h"

namespace vocconv {
namespace {

// Where the page writer's bytes go: the pending output, up to the page's
// largest size. One conversion at a time, so one record.
struct PageOutput {
  PendingOutput* output = nullptr;
  std::string input_path;
  uint64_t page_bytes = 0;
  std::string error;
};

PageOutput Output;

bool AppendToOutput(const uint8_t* bytes, uint16_t count) {
  Output.page_bytes += count;
  if (Output.page_bytes > kMaxPageBytes - kPageBlockLimitBytes) {
    Output.error = "cannot convert " + Output.input_path + ": the page sound would pass 4 GiB";
    return false;
  }
  return Output.output->Write(bytes, count, &Output.error);
}

bool WriteBackInOutput(uint32_t position, const uint8_t* bytes, uint16_t count) {
  return Output.output->WriteAt(position, bytes, count, &Output.error);
}

const PageSink kOutputSink = {AppendToOutput, WriteBackInOutput};

// The resampler's frames, in pieces the page writer takes.
bool WriteFrames(const int16_t* samples, size_t frames, uint32_t channels) {
  while (frames > 0) {
    const uint16_t piece = frames > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(frames);
    if (!PageWriterFrames(samples, piece)) return false;
    samples += static_cast<size_t>(piece) * channels;
    frames -= piece;
  }
  return true;
}

}  // namespace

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
  uint32_t rate_hz =
      request.rate_hz != 0 ? request.rate_hz : DefaultPageRateHz(piece.format.rate_hz);
  PagePlan plan = PlanPage(rate_hz, request.bits, request.channels);
  // A page only some cards play is the sysop's choice, but said once.
  const char* card_note = PageCardNote(plan);
  if (!request.quiet && card_note != nullptr) fprintf(stderr, "korvconv: note: %s\n", card_note);

  PendingOutput output;
  if (!output.Create(request.output_path, error)) return false;
  Output = PageOutput{};
  Output.output = &output;
  Output.input_path = input_path;
  const std::string& write_error = Output.error;
  if (!PageWriterStart(kOutputSink, plan)) {
    *error = write_error;
    return false;
  }
  RateConverter converter({plan.rate_hz, plan.channels},
                          [&](const int16_t* samples, size_t frames) {
                            return WriteFrames(samples, frames, plan.channels);
                          });
  ProgressLine progress(show_progress, input_path);
  if (input->KnownDurationSeconds() > kLongPageSeconds) {
    progress.SetNote("a page of " + PageLengthText(input->KnownDurationSeconds()));
  }
  std::string convert_error;
  auto failed = [&]() {
    *error =
        !write_error.empty() ? write_error : "cannot convert " + input_path + ": " + convert_error;
    return false;
  };

  while (read == ReadResult::kPiece) {
    if (!converter.Convert(piece, &convert_error)) return failed();
    double seconds = input->KnownDurationSeconds();
    if (seconds == 0) seconds = static_cast<double>(PageWriterState.frames) / plan.rate_hz;
    progress.Update(input->FractionRead(), seconds);
    read = input->ReadPiece(&piece, error);
  }
  if (read == ReadResult::kFailed) return false;
  if (!converter.Finish(&convert_error)) return failed();
  if (!PageWriterFinish()) return failed();
  progress.Finish();
  if (!output.Commit(error)) return false;

  report->plan = plan;
  report->frames = PageWriterState.frames;
  report->blocks = PageWriterState.blocks;
  report->bytes = PageWriterState.position;
  return true;
}

}  // namespace vocconv
