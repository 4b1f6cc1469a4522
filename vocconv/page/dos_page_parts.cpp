// KORVCONV's parts of the conversion: the DOS temporary file and its
// replace, the core's readers and resampler; see page_conversion.h.
#include "platform/dos_services.h"
#include "vocconv/page/page_conversion.h"
#include "vocconv/page/page_input.h"
#include "vocconv/page/page_names.h"
#include "vocconv/page/pcm_resampler.h"

namespace {

// The temporary file while a conversion writes it, and the DOS error
// that stopped a write (or a full disk: a short count).
struct PartialPage {
  DosHandle handle;
  ShortText name;
  uint16_t error;
  bool disk_full;
  bool output_exists;
};

PartialPage Partial = {-1, {0, {0}}, kDosOk, false, false};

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

const char kWildcardReason[] = ": * and ? stand for many files, not one";

// The checks before anything is read: never the input, by any name the
// system gives it; never a device or a folder; an existing file only with
// -f and only when it may be replaced.
bool CheckOutput(const PageRequest& request, bool* output_exists, ShortText* error) {
  if (PageNameHasWildcard(request.input_name)) {
    Say(error, "cannot read ", request.input_name, kWildcardReason);
    return false;
  }
  if (PageNameHasWildcard(request.output_name)) {
    Say(error, "cannot write ", request.output_name, kWildcardReason);
    return false;
  }
  ShortText current;
  DosGetCurrentDirectory(&current);
  if (PageSameFile(request.input_name, request.output_name, current.bytes) ||
      DosSameFile(request.input_name, request.output_name)) {
    Say(error, "cannot convert ", request.input_name, ": the output would write over the input");
    return false;
  }
  if (PageDeviceName(request.output_name) || DosIsDevice(request.output_name)) {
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

// KORVCONV's parts: DOS files, the core's readers and resampler.
bool CheckDosOutput(const PageRequest& request, ShortText* error) {
  return CheckOutput(request, &Partial.output_exists, error);
}

bool OpenDosInput(const PageRequest& request, ShortText* error) {
  if (PageDeviceName(request.input_name)) {
    Say(error, "cannot read ", request.input_name, ": it is a device, not a file");
    return false;
  }
  return OpenPageInput(request.input_name, error);
}

bool CreateDosOutput(const PageRequest& request, ShortText* error) {
  return CreatePartial(request.output_name, error);
}

void SayDosWriteFailure(const PageRequest& request, ShortText* error) {
  if (Partial.disk_full) {
    Say(error, "cannot write ", request.output_name, ": the disk is full");
  } else if (Partial.error != kDosOk) {
    Say(error, "cannot write ", request.output_name, ": ");
    TextAppend(error, DosErrorText(Partial.error));
  }
}

bool CommitDosOutput(const PageRequest& request, ShortText* error) {
  return CommitPartial(request, Partial.output_exists, error);
}

bool PushToResampler(const PcmPiece& piece) {
  return ResamplerPush(piece.samples, piece.frames, piece.channels, piece.rate_hz);
}

// DOS positions are signed: a page stops short of 2 GB.
const PageParts kDosParts = {CheckDosOutput,
                             OpenDosInput,
                             ReadPagePiece,
                             ClosePageInput,
                             CreateDosOutput,
                             kPartialSink,
                             SayDosWriteFailure,
                             CommitDosOutput,
                             DiscardPartialPage,
                             ResamplerStart,
                             PushToResampler,
                             ResamplerFinish,
                             Say,
                             0x7FFFFFFFu - kPageBlockLimitBytes,
                             "2 GB"};

}  // namespace

void DiscardPartialPage() {
  if (Partial.handle >= 0) DosCloseFile(Partial.handle);
  Partial.handle = -1;
  if (Partial.name.length != 0) DosDeleteFile(Partial.name.bytes);
  TextClear(&Partial.name);
}

bool ConvertPage(const PageRequest& request, const PageHooks& hooks, PageReport* report,
                 ShortText* error) {
  PageInputState.handle = -1;
  Partial.handle = -1;
  Partial.error = kDosOk;
  Partial.disk_full = false;
  Partial.output_exists = false;
  TextClear(&Partial.name);
  return RunPageConversion(kDosParts, request, hooks, report, error);
}
