// The DOS conversion pipeline; see page_conversion.h.
#include "vocconv/page/page_conversion.h"

#include "platform/dos_services.h"
#include "vocconv/page/page_format.h"
#include "vocconv/page/page_input.h"
#include "vocconv/page/page_names.h"
#include "vocconv/page/page_writer.h"
#include "vocconv/page/pcm_resampler.h"

namespace {

// The temporary file while a conversion writes it, and the DOS error
// that stopped a write (or a full disk: a short count).
struct PartialPage {
  DosHandle handle;
  ShortText name;
  uint16_t error;
  bool disk_full;
};

PartialPage Partial = {-1, {0, {0}}, kDosOk, false};

bool WriteAll(const uint8_t* bytes, uint16_t count) {
  uint16_t written = 0;
  Partial.error = DosWriteFile(Partial.handle, bytes, count, &written);
  if (Partial.error == kDosOk && written != count) Partial.disk_full = true;
  return Partial.error == kDosOk && !Partial.disk_full;
}

// The page writer's sink: the temporary file; a block's length goes back
// in place, and the file goes on at its end.
bool AppendToPartial(const uint8_t* bytes, uint16_t count) {
  return WriteAll(bytes, count);
}

bool WriteBackInPartial(uint32_t position, const uint8_t* bytes, uint16_t count) {
  uint32_t at = 0;
  Partial.error = DosSeekFile(Partial.handle, static_cast<int32_t>(position), kDosSeekStart, &at);
  if (Partial.error != kDosOk || !WriteAll(bytes, count)) return false;
  Partial.error = DosSeekFile(Partial.handle, 0, kDosSeekEnd, &at);
  return Partial.error == kDosOk;
}

const PageSink kPartialSink = {AppendToPartial, WriteBackInPartial};

constexpr uint16_t kTemporaryCandidates = 0x1000;

void Say(ShortText* error, const char* before, const char* name, const char* after) {
  TextAssign(error, before);
  TextAppend(error, name);
  TextAppend(error, after);
}

bool PageTooLong() {
  return PageWriterState.position > static_cast<uint32_t>(kMaxDosPageBytes) - kPageBlockLimitBytes;
}

bool WriteResampled(const int16_t* samples, uint16_t frames) {
  if (PageTooLong()) return false;
  return PageWriterFrames(samples, frames);
}

// Finds a name for the temporary file that nothing has and creates it.
bool CreatePartial(const char* output_name, ShortText* error) {
  ShortText folder;
  PageFolderOf(output_name, &folder);
  for (uint16_t n = 0; n < kTemporaryCandidates; ++n) {
    PageTemporaryName(&folder, n, &Partial.name);
    uint8_t attributes = 0;
    const uint16_t found = DosGetFileAttributes(Partial.name.bytes, &attributes);
    if (found == kDosOk) continue;
    if (found != kDosFileNotFound) {
      Say(error, "cannot write ", output_name, ": ");
      TextAppend(error, DosErrorText(found));
      return false;
    }
    const uint16_t created = DosCreateFile(Partial.name.bytes, 0, &Partial.handle);
    if (created == kDosOk) return true;
    Partial.handle = -1;
    Say(error, "cannot write ", output_name, ": ");
    TextAppend(error, DosErrorText(created));
    return false;
  }
  Say(error, "cannot write ", output_name, ": no free temporary name in its folder");
  return false;
}

// The output's last step: the temporary file takes its name.
bool CommitPartial(const PageRequest& request, bool output_exists, ShortText* error) {
  const uint16_t closed = DosCloseFile(Partial.handle);
  Partial.handle = -1;
  if (closed != kDosOk) {
    Say(error, "cannot write ", request.output_name, ": ");
    TextAppend(error, DosErrorText(closed));
    return false;
  }
  // DOS renames only to a free name: the old page goes just before.
  if (output_exists) {
    const uint16_t deleted = DosDeleteFile(request.output_name);
    if (deleted != kDosOk) {
      Say(error, "cannot replace ", request.output_name, ": ");
      TextAppend(error, DosErrorText(deleted));
      return false;
    }
  }
  const uint16_t renamed = DosRenameFile(Partial.name.bytes, request.output_name);
  if (renamed != kDosOk) {
    Say(error, "cannot write ", request.output_name, ": ");
    TextAppend(error, DosErrorText(renamed));
    if (output_exists) {  // the old page is gone: the new one stays where it is
      TextAppend(error, "; the new page is ");
      TextAppend(error, Partial.name.bytes);
      TextClear(&Partial.name);
    }
    return false;
  }
  TextClear(&Partial.name);
  return true;
}

// The checks before anything is read: never the input, by any name the
// system gives it; never a device or a folder; an existing file only with
// -f and only when it may be replaced.
bool CheckOutput(const PageRequest& request, bool* output_exists, ShortText* error) {
  ShortText current;
  DosGetCurrentDirectory(&current);
  if (PageSameFile(request.input_name, request.output_name, current.bytes) ||
      DosSameFile(request.input_name, request.output_name)) {
    Say(error, "cannot convert ", request.input_name, ": the output would write over the input");
    return false;
  }
  if (DosIsDevice(request.output_name)) {
    Say(error, "cannot write ", request.output_name, ": it is a device, not a file");
    return false;
  }
  uint8_t attributes = 0;
  const uint16_t found = DosGetFileAttributes(request.output_name, &attributes);
  *output_exists = found == kDosOk;
  if (found == kDosOk && (attributes & kDosAttrDirectory) != 0) {
    Say(error, "cannot write ", request.output_name, ": it is a folder");
    return false;
  }
  if (found == kDosOk && !request.force) {
    Say(error, "cannot write ", request.output_name, ": it exists (-f replaces it)");
    return false;
  }
  if (found == kDosOk && (attributes & kDosAttrReadOnly) != 0) {
    Say(error, "cannot replace ", request.output_name, ": it is read-only");
    return false;
  }
  if (found == kDosPathNotFound) {
    Say(error, "cannot write ", request.output_name, ": no such folder");
    return false;
  }
  return true;
}

bool Failed(const PageRequest& request, ShortText* error) {
  if (error->length != 0) return false;
  if (Partial.disk_full) {
    Say(error, "cannot write ", request.output_name, ": the disk is full");
  } else if (Partial.error != kDosOk) {
    Say(error, "cannot write ", request.output_name, ": ");
    TextAppend(error, DosErrorText(Partial.error));
  } else if (PageTooLong()) {
    Say(error, "cannot convert ", request.input_name, ": the page sound would pass 2 GB");
  }
  return false;
}

bool Convert(const PageRequest& request, const PageHooks& hooks, PageReport* report,
             ShortText* error) {
  bool output_exists = false;
  if (!CheckOutput(request, &output_exists, error)) return false;
  if (!OpenPageInput(request.input_name, error)) return false;
  PcmPiece piece = {};
  PageRead read = ReadPagePiece(&piece, error);
  if (read == kPageReadFailed) return false;
  if (read == kPageReadEnd) {
    Say(error, "cannot convert ", request.input_name, ": it holds no sound");
    return false;
  }
  const uint32_t rate_hz =
      request.rate_hz != 0 ? request.rate_hz : DefaultPageRateHz(piece.rate_hz);
  const PagePlan plan = PlanPage(rate_hz, request.bits, request.channels);
  const char* card_note = PageCardNote(plan);
  if (card_note != nullptr && !request.quiet && hooks.note != nullptr) hooks.note(card_note);

  if (!CreatePartial(request.output_name, error)) return false;
  if (!PageWriterStart(kPartialSink, plan)) return Failed(request, error);
  ResamplerStart(plan.rate_hz, static_cast<uint16_t>(plan.channels), WriteResampled);
  while (read == kPageReadPiece) {
    if (PageRateTooFar(piece.rate_hz, plan.rate_hz)) {
      Say(error, "cannot convert ", request.input_name, ": a rate of ");
      TextAppendNumber(error, static_cast<int32_t>(piece.rate_hz));
      TextAppend(error, " Hz is too far from the page's ");
      TextAppendNumber(error, static_cast<int32_t>(plan.rate_hz));
      TextAppend(error, " Hz");
      return false;
    }
    if (!ResamplerPush(piece.samples, piece.frames, piece.channels, piece.rate_hz)) {
      return Failed(request, error);
    }
    if (hooks.between_pieces != nullptr) hooks.between_pieces();
    read = ReadPagePiece(&piece, error);
  }
  if (read == kPageReadFailed) return false;
  if (!ResamplerFinish() || !PageWriterFinish()) return Failed(request, error);
  ClosePageInput();
  if (!CommitPartial(request, output_exists, error)) return false;
  report->plan = plan;
  report->frames = PageWriterState.frames;
  report->blocks = PageWriterState.blocks;
  return true;
}

}  // namespace

void DiscardPartialPage() {
  if (Partial.handle >= 0) DosCloseFile(Partial.handle);
  Partial.handle = -1;
  if (Partial.name.length != 0) DosDeleteFile(Partial.name.bytes);
  TextClear(&Partial.name);
}

bool ConvertPage(const PageRequest& request, const PageHooks& hooks, PageReport* report,
                 ShortText* error) {
  TextClear(error);
  *report = PageReport{};
  PageInputState.handle = -1;
  Partial.handle = -1;
  Partial.error = kDosOk;
  Partial.disk_full = false;
  TextClear(&Partial.name);
  const bool converted = Convert(request, hooks, report, error);
  ClosePageInput();
  if (!converted) DiscardPartialPage();
  return converted;
}
