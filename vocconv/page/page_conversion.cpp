// The conversion loop; see page_conversion.h.
#include "vocconv/page/page_conversion.h"

#include "vocconv/page/page_format.h"
#include "vocconv/page/page_writer.h"

namespace {

// The conversion's own state: its parts, and the bytes the page has
// handed the output so far.
struct Running {
  const PageParts* parts;
  uint32_t written_bytes;
  bool too_long;
};

Running Run = {nullptr, 0, false};

// The writer's sink: the parts' output, up to the page's largest size.
bool AppendToOutput(const uint8_t* bytes, uint16_t count) {
  // The test subtracts so that written_bytes + count cannot overflow. It needs most_page_bytes to
  // be at least count. With a limit of 1000 and a count of 100, the append is refused once more
  // than 900 bytes are written.
  if (Run.written_bytes > Run.parts->most_page_bytes - count) {
    Run.too_long = true;
    return false;
  }
  Run.written_bytes += count;
  return Run.parts->output.append(bytes, count);
}

bool WriteBackInOutput(uint32_t position, const uint8_t* bytes, uint16_t count) {
  return Run.parts->output.write_at(position, bytes, count);
}

const PageSink kOutputSink = {AppendToOutput, WriteBackInOutput};

// Returns false on every path, so a caller can return its result directly. A message a part has
// already put in *error is kept. Otherwise the size limit is reported if AppendToOutput hit it,
// and failing that the output part says what stopped the write.
bool Failed(const PageRequest& request, ShortText* error) {
  if (error->length != 0) return false;
  if (Run.too_long) {
    ShortText after;
    TextAssign(&after, ": the page sound would pass ");
    TextAppend(&after, Run.parts->max_page_text);
    Run.parts->say(error, "cannot convert ", request.input_name, after.bytes);
  } else {
    Run.parts->say_write_failure(request, error);
  }
  return false;
}

bool Convert(const PageRequest& request, const PageHooks& hooks, PageReport* report,
             ShortText* error) {
  const PageParts& parts = *Run.parts;
  if (!parts.check_output(request, error)) return false;
  if (!parts.open_input(request, error)) return false;
  PcmPiece piece = {};
  // The first piece is read before the output is created: its rate may decide the plan, and an
  // input without sound ends here with no temporary file made.
  PageRead read = parts.read_piece(&piece, error);
  if (read == kPageReadFailed) return false;
  if (read == kPageReadEnd) {
    parts.say(error, "cannot convert ", request.input_name, ": it holds no sound");
    return false;
  }
  const uint32_t rate_hz =
      request.rate_hz != 0 ? request.rate_hz : DefaultPageRateHz(piece.rate_hz);
  const PagePlan plan = PlanPage(rate_hz, request.bits, request.channels);
  const char* card_note = PageCardNote(plan);
  if (card_note != nullptr && !request.quiet && hooks.note != nullptr) hooks.note(card_note);

  if (!parts.create_output(request, error)) return false;
  if (!PageWriterStart(kOutputSink, plan)) return Failed(request, error);
  parts.resampler_start(plan.rate_hz, static_cast<uint16_t>(plan.channels), PageWriterFrames);
  while (read == kPageReadPiece) {
    // Tested for each piece, not just the first, as a VOC file may change its rate from block to
    // block while the plan stays fixed.
    if (PageRateTooFar(piece.rate_hz, plan.rate_hz)) {
      ShortText after;
      TextAssign(&after, ": a rate of ");
      TextAppendNumber(&after, static_cast<int32_t>(piece.rate_hz));
      TextAppend(&after, " Hz is too far from the page's ");
      TextAppendNumber(&after, static_cast<int32_t>(plan.rate_hz));
      TextAppend(&after, " Hz");
      parts.say(error, "cannot convert ", request.input_name, after.bytes);
      return false;
    }
    // The piece must be used up before the next read, because the DOS reader's samples point into
    // a buffer that the next read overwrites.
    if (!parts.resampler_push(piece)) return Failed(request, error);
    if (hooks.between_pieces != nullptr) hooks.between_pieces();
    read = parts.read_piece(&piece, error);
  }
  if (read == kPageReadFailed) return false;
  // The resampler finishes first, so any frames it still hands on reach the writer before the page
  // is ended.
  if (!parts.resampler_finish() || !PageWriterFinish()) return Failed(request, error);
  parts.close_input();
  if (!parts.commit_output(request, error)) return false;
  // Filled in only after the commit, so a failed conversion leaves the report at its defaults.
  report->plan = plan;
  report->frames = PageWriterState.frames;
  report->blocks = PageWriterState.blocks;
  return true;
}

}  // namespace

bool RunPageConversion(const PageParts& parts, const PageRequest& request, const PageHooks& hooks,
                       PageReport* report, ShortText* error) {
  TextClear(error);
  *report = PageReport{};
  Run = Running{&parts, 0, false};
  const bool converted = Convert(request, hooks, report, error);
  // Runs after success too, where Convert has already closed the input, so this part must accept a
  // second call. ClosePageInput does, by its handle of -1.
  parts.close_input();
  // Also reached when a check failed before create_output, so the part must cope with there being
  // no temporary file.
  if (!converted) parts.discard_output();
  return converted;
}
