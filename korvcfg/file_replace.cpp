// The temporary file and the replace: create, write, close, then the rename
// (with the delete first where the rename alone cannot replace). Copies go
// through one fixed buffer, so any length of file is copied in the same
// memory.
#include "korvcfg/file_replace.h"

#include "core/bbs_path.h"
#include "platform/dos_services.h"
#include "platform/path_syntax.h"
#include "platform/short_text.h"

namespace {

constexpr char kTempBaseName[] = "KORVCFG.$$$";
constexpr uint16_t kCopyChunkBytes = 2048;

uint8_t CopyBuffer[kCopyChunkBytes];
ShortText TempName;

ReplaceResult Failed(ReplaceStep step, uint16_t error) {
  return ReplaceResult{step, error};
}

// Writes all of count bytes; a short write is a full disk.
ReplaceResult WriteAll(DosHandle handle, const uint8_t* bytes, uint16_t count) {
  uint16_t written = 0;
  uint16_t error = DosWriteFile(handle, bytes, count, &written);
  if (error != kDosOk) return Failed(ReplaceStep::kWriteTemp, error);
  if (written != count) return Failed(ReplaceStep::kWriteTemp, 0);
  return ReplaceResult{ReplaceStep::kDone, 0};
}

// The temporary file closed, then put in target's place. A failure before
// the old file is gone removes the temporary one.
ReplaceResult CloseAndReplace(DosHandle temp, const char* target) {
  uint16_t error = DosCloseFile(temp);
  if (error != kDosOk) {
    DosDeleteFile(TempName.bytes);
    return Failed(ReplaceStep::kCloseTemp, error);
  }
  return PutFileInPlace(TempName.bytes, target);
}

// Gives up on a temporary file that is still open.
ReplaceResult Abandon(DosHandle temp, ReplaceResult failure) {
  DosCloseFile(temp);
  DosDeleteFile(TempName.bytes);
  return failure;
}

ReplaceResult CreateTemp(const char* target, uint8_t attributes, DosHandle* temp) {
  *temp = -1;
  if (!TempNameFor(target, TempName.bytes, sizeof(TempName.bytes))) {
    return Failed(ReplaceStep::kCreateTemp, kDosPathNotFound);
  }
  uint16_t error = DosCreateFile(TempName.bytes, attributes, temp);
  if (error != kDosOk) return Failed(ReplaceStep::kCreateTemp, error);
  return ReplaceResult{ReplaceStep::kDone, 0};
}

}  // namespace

ReplaceResult PutFileInPlace(const char* temp_name, const char* target) {
  uint16_t error = DosRenameFile(temp_name, target);
  if (error == kDosOk) return ReplaceResult{ReplaceStep::kDone, 0};
  // DOS refuses a name that exists with "access denied"; any other refusal
  // is the rename's own (on a POSIX host: a link whose file lies on another
  // file system), and a delete would put a copy in the link's place.
  if (error != kDosAccessDenied || !FileExists(target)) {
    DosDeleteFile(temp_name);
    return Failed(ReplaceStep::kRenameRefused, error);
  }
  error = DosDeleteFile(target);
  if (error != kDosOk) {
    DosDeleteFile(temp_name);
    return Failed(ReplaceStep::kDeleteOld, error);
  }
  error = DosRenameFile(temp_name, target);
  if (error != kDosOk) return Failed(ReplaceStep::kRenameTemp, error);
  return ReplaceResult{ReplaceStep::kDone, 0};
}

bool TempNameFor(const char* target, char* temp_name, uint16_t capacity) {
  uint16_t directory_length = 0;
  uint16_t length = 0;
  while (target[length] != '\0') {
    ++length;
    if (target[length - 1] == kHostDirectorySeparator || target[length - 1] == ':') {
      directory_length = length;
    }
  }
  if (directory_length + sizeof(kTempBaseName) > capacity) return false;
  for (uint16_t i = 0; i < directory_length; ++i) temp_name[i] = target[i];
  for (uint16_t i = 0; i < sizeof(kTempBaseName); ++i) {
    temp_name[directory_length + i] = kTempBaseName[i];
  }
  return true;
}

ReplaceResult RewriteFileByte(const char* target, uint32_t offset, uint8_t value) {
  DosHandle old = -1;
  uint16_t error = DosOpenFile(target, kDosOpenReadDenyNone, &old);
  if (error != kDosOk) return Failed(ReplaceStep::kReadOld, error);
  // Hidden and system stay what they were; the new file is one to back up.
  uint8_t attributes = 0;
  if (DosGetFileAttributes(target, &attributes) != kDosOk) attributes = 0;
  attributes =
      static_cast<uint8_t>((attributes & (kDosAttrHidden | kDosAttrSystem)) | kDosAttrArchive);
  DosHandle temp = -1;
  ReplaceResult result = CreateTemp(target, attributes, &temp);
  if (result.step != ReplaceStep::kDone) {
    DosCloseFile(old);
    return result;
  }
  uint32_t position = 0;
  for (;;) {
    uint16_t got = 0;
    error = DosReadFile(old, CopyBuffer, kCopyChunkBytes, &got);
    if (error != kDosOk) {
      DosCloseFile(old);
      return Abandon(temp, Failed(ReplaceStep::kReadOld, error));
    }
    if (got == 0) break;
    if (offset >= position && offset < position + got) CopyBuffer[offset - position] = value;
    result = WriteAll(temp, CopyBuffer, got);
    if (result.step != ReplaceStep::kDone) {
      DosCloseFile(old);
      return Abandon(temp, result);
    }
    position += got;
  }
  DosCloseFile(old);
  return CloseAndReplace(temp, target);
}

ReplaceResult WriteNewFile(const char* target, const uint8_t* bytes, uint16_t count) {
  DosHandle temp = -1;
  ReplaceResult result = CreateTemp(target, kDosAttrArchive, &temp);
  if (result.step != ReplaceStep::kDone) return result;
  result = WriteAll(temp, bytes, count);
  if (result.step != ReplaceStep::kDone) return Abandon(temp, result);
  return CloseAndReplace(temp, target);
}
