// The console start-up and the BBS configuration: SystemPath and NodeNumber,
// then one record from CONSTANT.KOR and one from the node's CONFIG file.
// Both files must exist before either is opened; CONSTANT.KOR is read first.
// A missing file prints two marked lines and ends with errorlevel 1; a file
// shorter than its record, or any DOS error while reading, ends through the
// run-time error stop.
//
// The CONFIG record is read whole, but a window at a time, keeping only
// SnowCheck and PageLength: the same bytes reach the program, a short file
// still ends with error 100 and a read error with its own code, at the
// same site.
//
// An open that DOS refuses with access denied (another program holds the
// file) is tried again every 500 ms, for 30 seconds at most: a refusal that
// lasts (a file without read permission, a directory of that name) then
// ends through the run-time error stop with error 5 instead of leaving the
// BBS waiting for ever.
#include "core/bbs_config.h"

#include "core/bbs_path.h"
#include "core/checked_file.h"
#include "core/outcome.h"
#include "core/runtime_error.h"
#include "platform/console.h"
#include "platform/dos_services.h"

uint8_t ConstantRecord[kConstantRecordBytes];
ConfigRecordUsed ConfigRecordKept;
uint8_t FileOpenMode = kDosOpenReadDenyNone;

namespace {

constexpr uint16_t kRetryDelayMs = 500;
constexpr uint32_t kRetryLimitMs = 30000;

// The CONFIG record's bytes pass through a window of this size on the
// stack; the record is a whole number of windows.
constexpr uint16_t kConfigWindowBytes = 256;
static_assert(kConfigRecordBytes % kConfigWindowBytes == 0, "the record is whole windows");

constexpr uint8_t kVideoModeColour80 = 3;
constexpr uint8_t kTextAttributeLightGrey = 7;

bool IsEightyColumnTextMode(uint8_t bios_mode) {
  return bios_mode == 2 || bios_mode == 3 || bios_mode == 7;
}

[[noreturn]] void ConfigFailure(const char* first_line, const char* second_line) {
  PrintMarkedLine(first_line);
  PrintMarkedLine(second_line);
  EndProgram(kErrorlevelAbort);
}

// A search that could not be made (no handle, no memory) says nothing
// about the file: it is reported as what it is, never as a missing file
// or a wrong KOR.
void StopUnlessNotFound(RuntimeSite site) {
  if (!LastSearchFoundNothing()) RuntimeErrorStop(LastSearchError, site);
}

[[noreturn]] void SystemPathInvalid() {
  ConfigFailure("System Path Invalid.", "Please Change KOR Environment Variable.");
}

void ReadRecord(const char* name, uint8_t* record, uint16_t record_bytes, RuntimeSite read_site,
                RuntimeSite close_site) {
  FileOpenMode = kDosOpenReadDenyNone;
  DosHandle handle = OpenWithRetry(name);
  ReadExactOrStop(handle, record, record_bytes, read_site);
  CloseOrStop(handle, close_site);
}

// Not inlined, here and below: the window and the two file names then take
// stack only after the path expansion has given its own back, so neither
// deepens the start-up's deepest path.
[[gnu::noinline]] void ReadConfigRecord(const char* name) {
  FileOpenMode = kDosOpenReadDenyNone;
  DosHandle handle = OpenWithRetry(name);
  uint8_t window[kConfigWindowBytes];
  for (uint16_t number = 0; number < kConfigRecordBytes / kConfigWindowBytes; ++number) {
    ReadExactOrStop(handle, window, kConfigWindowBytes, kSiteReadConfig);
    if (number == kSnowCheckOffset / kConfigWindowBytes) {
      ConfigRecordKept.snow_check = window[kSnowCheckOffset % kConfigWindowBytes];
    }
    if (number == kPageLengthOffset / kConfigWindowBytes) {
      ConfigRecordKept.page_length = window[kPageLengthOffset % kConfigWindowBytes];
    }
  }
  CloseOrStop(handle, kSiteCloseConfig);
}

[[gnu::noinline]] void FindAndReadRecords() {
  ShortText config_name;
  NodeFileName("CONFIG", &config_name);
  if (!FileExists(config_name.bytes)) {
    StopUnlessNotFound(kSiteFindConfig);
    if (LastSearchError == kDosPathNotFound) SystemPathInvalid();
    ConfigFailure("CONFIG.KOR not found", "Use CONFIG.EXE to Create it");
  }

  ShortText constant_name;
  TextAssign(&constant_name, SystemPath.bytes);
  TextAppend(&constant_name, "CONSTANT.KOR");
  if (!FileExists(constant_name.bytes)) {
    StopUnlessNotFound(kSiteFindConstant);
    ConfigFailure("CONSTANT.KOR not found", "Use CONFIG.EXE to Create it");
  }

  ReadRecord(constant_name.bytes, ConstantRecord, kConstantRecordBytes, kSiteReadConstant,
             kSiteCloseConstant);
  ReadConfigRecord(config_name.bytes);
}

}  // namespace

void BbsConfigStartup() {
  if (!IsEightyColumnTextMode(ConsoleRecordedVideoMode())) {
    ConsoleSetVideoMode(kVideoModeColour80);
  }
  ConsoleUseBiosOutput(true);
  ConsoleSetTextAttribute(kTextAttributeLightGrey);
  LoadBbsConfig();
}

void LoadBbsConfig() {
  ResolveSystemPath();
  ResolveNodeNumber();
  if (SystemPath.length == 0) SystemPathInvalid();  // too long to name the BBS's files

  FindAndReadRecords();
  ConsoleSetSnowCheck(SnowCheck() != 0);
}

int16_t OpenWithRetry(const char* name) {
  uint32_t waited_ms = 0;
  while (true) {
    DosHandle handle = -1;
    uint16_t error = DosOpenFile(name, FileOpenMode, &handle);
    if (error == kDosOk) return handle;
    if (error != kDosAccessDenied) RuntimeErrorStop(error, kSiteOpen);
    if (waited_ms >= kRetryLimitMs) RuntimeErrorStop(kDosAccessDenied, kSiteOpenRefused);
    DosDelayMs(kRetryDelayMs);
    waited_ms += kRetryDelayMs;
  }
}

void ResetBbsConfig() {
  for (uint8_t& byte : ConstantRecord) byte = 0;
  ConfigRecordKept = ConfigRecordUsed{};
  FileOpenMode = kDosOpenReadDenyNone;
}
