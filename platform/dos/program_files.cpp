// The place of a program's own files on DOS: the folder of its own .EXE.
// From DOS 3 on, EXEC puts the program's path behind the environment's
// last entry (after the empty entry, a word count of 1 and then the path,
// ended by 0), so KORVPLAY started as C:\KORVAN\KORVPLAY finds C:\KORVAN\.
// An environment with no entries at all is copied as two zero bytes, so
// the count follows the second.
// An older DOS, or an environment block without that tail, gives none.
#include "platform/program_files.h"

#include "platform/dos/real_mode.h"
#include "platform/far_access.h"

namespace {

enum : uint16_t {
  kPspEnvironment = 0x2C,
  kEnvironmentLimitBytes = 0x8000,
};

// The folder part of a program's path, up to its last separator or drive
// colon; false when the path names none.
bool ProgramDirectoryOf(const char* program_path, ShortText* directory) {
  TextClear(directory);
  int16_t end = -1;  // the index after the folder's last separator or drive colon
  for (int16_t i = 0; program_path[i] != '\0'; ++i) {
    if (program_path[i] == '\\' || program_path[i] == '/' || program_path[i] == ':') end = i + 1;
  }
  if (end <= 0 || end > static_cast<int16_t>(kShortTextCapacity)) return false;
  for (int16_t i = 0; i < end; ++i) TextAppendChar(directory, program_path[i]);
  return true;
}

}  // namespace

bool HostProgramFileDirectory(ShortText* directory) {
  TextClear(directory);
  const uint16_t segment = FarPeek16(FarAddress{kor_psp_segment, kPspEnvironment});
  if (segment == 0) return false;
  uint16_t at = 0;
  // Past the entries: each ends with 0, an empty one ends the list.
  while (at < kEnvironmentLimitBytes && FarPeek8(FarAddress{segment, at}) != 0) {
    while (at < kEnvironmentLimitBytes && FarPeek8(FarAddress{segment, at}) != 0) ++at;
    ++at;
  }
  ++at;
  if (at == 1 && FarPeek8(FarAddress{segment, at}) == 0) ++at;
  if (at + 2 >= kEnvironmentLimitBytes || FarPeek16(FarAddress{segment, at}) == 0) return false;
  at = static_cast<uint16_t>(at + 2);
  ShortText program_path;
  while (at < kEnvironmentLimitBytes && FarPeek8(FarAddress{segment, at}) != 0 &&
         program_path.length < kShortTextCapacity) {
    TextAppendChar(&program_path, static_cast<char>(FarPeek8(FarAddress{segment, at})));
    ++at;
  }
  if (FarPeek8(FarAddress{segment, at}) != 0) return false;  // longer than any DOS path
  return ProgramDirectoryOf(program_path.bytes, directory);
}
