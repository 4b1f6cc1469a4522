// The voice driver image and how it gets into memory.
//
// CT-VOICE.DRV, as this player reads it: the whole file is the image, loaded
// at the first byte of a DOS block of 6000 bytes asked (376 paragraphs, 6016
// bytes given). Offset 0 is the driver's entry point; offsets 3 to 10 hold
// the identification "CT-VOICE" in capitals. No other byte is looked at.
//
// The file is looked for in the current directory first (the existence
// test, which a directory of that name also passes: its open then fails
// with "Cannot Open CT-VOICE.DRV"), then along PATH, then in the place
// where the host keeps the program's own files (on DOS the folder of
// KORVPLAY.EXE; on a POSIX host lib/korvan-pager/ beside the executable's
// directory); along PATH and there only a real file counts. A file longer
// than the block is refused before anything is read, so the image never runs
// past the block; a file shorter than 11 bytes cannot carry the
// identification, whatever the block held before.
#include "vocplay/voice_driver_loader.h"

#include "core/bbs_config.h"
#include "core/bbs_path.h"
#include "core/checked_file.h"
#include "core/dos_memory.h"
#include "core/outcome.h"
#include "drivers/voice/voice_driver_interface.h"
#include "platform/dos_services.h"
#include "platform/far_access.h"
#include "platform/path_syntax.h"
#include "platform/program_files.h"
#include "vocplay/voice_driver_calls.h"

const char kVoiceDriverName[] = "CT-VOICE.DRV";
ShortText VoiceDriverPath;

uint16_t DriverBlockBytes() {
  return static_cast<uint16_t>(ParagraphsForSize(kDriverBlockSize) * kParagraphBytes);
}

bool DriverImageIdentified(FarAddress image, uint32_t length_bytes) {
  if (length_bytes < voice_driver::kIdOffset + voice_driver::kIdBytes) return false;
  for (uint16_t i = 0; i < voice_driver::kIdBytes; ++i) {
    const uint8_t byte = FarPeek8(FarAdvance(image, voice_driver::kIdOffset + i));
    if (byte != static_cast<uint8_t>(voice_driver::kId[i])) return false;
  }
  return true;
}

bool PathEntryNeedsSeparator(char last_character, char directory_separator) {
  constexpr char kDriveSuffix = ':';
  return last_character != directory_separator && last_character != kDriveSuffix;
}

bool NextPathCandidate(const char* path_list, uint16_t* cursor, const char* name,
                       ShortText* candidate) {
  uint16_t length = 0;
  while (path_list[length] != '\0') ++length;
  if (length == 0 || *cursor > length) return false;
  uint16_t start = *cursor;
  uint16_t end = start;
  while (end < length && path_list[end] != kHostPathListSeparator) ++end;
  *cursor = static_cast<uint16_t>(end + 1);
  TextClear(candidate);
  for (uint16_t i = start; i < end; ++i) TextAppendChar(candidate, path_list[i]);
  if (end > start && PathEntryNeedsSeparator(path_list[end - 1], kHostDirectorySeparator)) {
    TextAppendChar(candidate, kHostDirectorySeparator);
  }
  TextAppend(candidate, name);
  return true;
}

namespace {

bool IsFileHit(const char* candidate) {
  uint8_t attributes = 0;
  if (DosGetFileAttributes(candidate, &attributes) != kDosOk) return false;
  return (attributes & (kDosAttrDirectory | kDosAttrVolumeLabel)) == 0;
}

}  // namespace

void SearchPath(const char* name, const char* path_list, ShortText* found) {
  TextAssign(found, name);
  if (IsFileHit(found->bytes)) return;
  uint16_t cursor = 0;
  while (NextPathCandidate(path_list, &cursor, name, found)) {
    if (IsFileHit(found->bytes)) return;
  }
  TextClear(found);
}

void SearchProgramFiles(const char* name, ShortText* found) {
  if (HostProgramFileDirectory(found)) {
    TextAppend(found, name);
    if (IsFileHit(found->bytes)) return;
  }
  TextClear(found);
}

void SetUpDriverBlock() {
  if (DosMaxAvail() < static_cast<int32_t>(kDriverBlockSize)) FatalError("Not Enough Memory");
  VoiceStatus = DosAlloc(&VoiceDriverEntry, kDriverBlockSize);
  if (VoiceStatus != 0) FatalError("Memory Allocation Error");
}

void LoadVoiceDriver() {
  if (FileExists(kVoiceDriverName)) {
    TextAssign(&VoiceDriverPath, kVoiceDriverName);
  } else {
    ShortText path_list;
    DosGetEnvironment("PATH", &path_list);
    SearchPath(kVoiceDriverName, path_list.bytes, &VoiceDriverPath);
    if (VoiceDriverPath.length == 0) SearchProgramFiles(kVoiceDriverName, &VoiceDriverPath);
    if (VoiceDriverPath.length == 0) FatalError("Cannnot Find CT-VOICE.DRV");
  }
  if (VoiceDriverPath.length > kVoiceDriverPathCapacity) {
    VoiceDriverPath.length = kVoiceDriverPathCapacity;
    VoiceDriverPath.bytes[kVoiceDriverPathCapacity] = '\0';
  }

  DosHandle driver_file = -1;
  if (DosOpenFile(VoiceDriverPath.bytes, FileOpenMode, &driver_file) != kDosOk) {
    ShortText message;
    TextAssign(&message, "Cannot Open ");
    TextAppend(&message, VoiceDriverPath.bytes);
    FatalError(message.bytes);
  }
  uint32_t length_bytes = FileLengthOrStop(driver_file, kSiteDriverLength);
  if (length_bytes > DriverBlockBytes()) {
    CloseOrStop(driver_file, kSiteDriverCloseLong);
    FatalError("Invalid CT-VOICE Driver");
  }
  ReadExactFarOrStop(driver_file, VoiceDriverEntry, static_cast<uint16_t>(length_bytes),
                     kSiteDriverRead);
  CloseOrStop(driver_file, kSiteDriverClose);
  if (!DriverImageIdentified(VoiceDriverEntry, length_bytes)) {
    FatalError("Invalid CT-VOICE Driver");
  }
}

void ResetVoiceDriverLoader() {
  TextClear(&VoiceDriverPath);
}
