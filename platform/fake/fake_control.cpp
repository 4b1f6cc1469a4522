// The fake's control surface: resetting the machine and scripting it.

#include "platform/driver_host.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_state.h"
#include "platform/far_memory.h"
#include "platform/hosted/arena.h"
#include "platform/hosted/driver_binding_internal.h"
#include "platform/hosted/far_memory_internal.h"

namespace {

// 40960 paragraphs of 16 bytes are 655360 bytes, the 640 KB of conventional memory.
constexpr uint32_t kFakeDefaultFreeParagraphs = 40960;

// Expects a normalized path and marks it and each folder above it as a directory: /a/b gives /a/b,
// /a and /. The walk ends because the parent of every normalized path leads to the root.
void AddDirectories(const std::string& normalized) {
  std::string path = normalized;
  while (true) {
    FakeEntry& entry = Fake().entries[path];
    entry.directory = true;
    entry.attributes = 0x10;
    if (path == "/") break;
    path = FakeParentPath(path);
  }
}

FakeEntry* FindEntry(const std::string& path) {
  auto found = Fake().entries.find(FakeNormalizePath(path));
  return found == Fake().entries.end() ? nullptr : &found->second;
}

}  // namespace

// One machine, built on first use and shared by the control functions and the services. What a
// test scripts stays in it until FakeReset.
FakeMachine& Fake() {
  static FakeMachine machine;
  return machine;
}

// Splits at '/' and resolves the parts, so that one file has one key in the maps. With /bbs as the
// current directory, "../a//b/." becomes /a/b. A ".." at the root is dropped, case is kept, and
// only the root ends in a slash.
std::string FakeNormalizePath(const std::string& path) {
  std::string joined =
      (!path.empty() && path[0] == '/') ? path : Fake().current_directory + "/" + path;
  std::vector<std::string> parts;
  size_t start = 0;
  // Runs up to and including size(), and the last part sets start to size() + 1, which ends the
  // loop.
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string normalized;
  for (const std::string& part : parts) normalized += "/" + part;
  return normalized.empty() ? "/" : normalized;
}

// The root is its own parent, and /a has its only slash at index 0, so both give "/".
std::string FakeParentPath(const std::string& normalized) {
  size_t slash = normalized.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : normalized.substr(0, slash);
}

// The machine is replaced first, so that the root goes into the new entry map. Without a root
// entry, creating a file in / would fail with kDosPathNotFound.
void FakeReset() {
  Fake() = FakeMachine();
  AddDirectories("/");
  FarMemoryForgetRegions();
  FarHeapReset();
  DriverBindingReset();
  FakeSetFreeParagraphs(kFakeDefaultFreeParagraphs);
}

void FakeAddFile(const std::string& path, const std::string& bytes, uint8_t attributes) {
  std::string normalized = FakeNormalizePath(path);
  AddDirectories(FakeParentPath(normalized));
  FakeEntry& entry = Fake().entries[normalized];
  // Adding a file again starts it afresh: its open count and any scripted refusal or read error go
  // too.
  entry = FakeEntry();
  entry.bytes = bytes;
  entry.attributes = attributes;
}

void FakeAddDirectory(const std::string& path) {
  AddDirectories(FakeNormalizePath(path));
}

void FakeAddDevice(const std::string& path) {
  FakeAddFile(path, "", 0);
  // The flag must come after FakeAddFile, which resets the entry.
  Fake().entries[FakeNormalizePath(path)].device = true;
}

void FakeAddFolderAlias(const std::string& alias, const std::string& folder) {
  Fake().folder_aliases[FakeNormalizePath(alias)] = FakeNormalizePath(folder);
}

// A positive count refuses that many opens: with 2 the third goes through. A negative count is
// never used up, and 0 refuses none. The file must have been added before, else nothing is set.
void FakeRefuseOpen(const std::string& path, uint16_t error, int remaining_refusals) {
  FakeEntry* entry = FindEntry(path);
  if (entry == nullptr) return;
  entry->refuse_error = error;
  entry->refusals_left = remaining_refusals;
}

// Kept by path, so the name needs no entry. The error answers each search of it until FakeReset.
void FakeFailSearch(const std::string& path, uint16_t error) {
  Fake().search_errors[FakeNormalizePath(path)] = error;
}

// Only the next read fails, since DosReadFile clears the error as it reports it.
void FakeFailRead(const std::string& path, uint16_t error) {
  FakeEntry* entry = FindEntry(path);
  if (entry != nullptr) entry->fail_read_error = error;
}

// DosMakeDirectory looks here too, so the error also stops a folder of that name from being made.
void FakeFailCreate(const std::string& path, uint16_t error) {
  Fake().create_errors[FakeNormalizePath(path)] = error;
}

// Used up by the first write to the path that meets it.
void FakeFailWrite(const std::string& path, uint16_t error) {
  Fake().write_errors[FakeNormalizePath(path)] = error;
}

// The path is the old name of the rename, not the new one.
void FakeFailRename(const std::string& path, uint16_t error) {
  Fake().rename_errors[FakeNormalizePath(path)] = error;
}

void FakeFailDelete(const std::string& path, uint16_t error) {
  Fake().delete_errors[FakeNormalizePath(path)] = error;
}

// A negative number means a disk without limit.
void FakeSetDiskFreeBytes(int64_t bytes) {
  Fake().disk_free_bytes = bytes;
}

std::string FakeFileBytes(const std::string& path) {
  FakeEntry* entry = FindEntry(path);
  return entry == nullptr ? std::string() : entry->bytes;
}

bool FakeFileExists(const std::string& path) {
  return FindEntry(path) != nullptr;
}

uint8_t FakeFileAttributes(const std::string& path) {
  FakeEntry* entry = FindEntry(path);
  return entry == nullptr ? 0 : entry->attributes;
}

int FakeOpenCount(const std::string& path) {
  FakeEntry* entry = FindEntry(path);
  return entry == nullptr ? 0 : entry->open_count;
}

int FakeOpenHandles() {
  int open = 0;
  // Closed slots stay in the list for reuse, so its size alone would count too many.
  for (const FakeOpenFile& file : Fake().handles) open += file.open ? 1 : 0;
  return open;
}

// Replaces the value of a name already set, so each name has one entry. The name is stored as
// given, while DosGetEnvironment looks for it in capitals.
void FakeSetEnvironment(const std::string& name, const std::string& value) {
  std::string prefix = name + "=";
  for (std::string& entry : Fake().environment) {
    if (entry.compare(0, prefix.size(), prefix) == 0) {
      entry = prefix + value;
      return;
    }
  }
  Fake().environment.push_back(prefix + value);
}

void FakeSetArguments(const std::vector<std::string>& arguments) {
  Fake().arguments = arguments;
}

void FakeSetCurrentDirectory(const std::string& path) {
  // A relative path still resolves against the old current directory here.
  std::string normalized = FakeNormalizePath(path);
  AddDirectories(normalized);
  Fake().current_directory = normalized;
}

void FakeSetDayTicks(int32_t ticks) {
  Fake().day_ticks = ticks;
}
void FakeSetTicksPerReading(int32_t step) {
  Fake().ticks_per_reading = step;
}
uint32_t FakeDelayedMs() {
  return Fake().delayed_ms;
}

void FakeTypeKeys(const std::string& keys) {
  for (char key : keys) Fake().keys.push_back(static_cast<uint8_t>(key));
}

size_t FakeKeysLeft() {
  return Fake().keys.size();
}
const std::string& FakeConsoleOutput() {
  return Fake().console_output;
}
// With 3, three writes succeed and the fourth fails. 0 fails the next one, and a negative number
// fails none.
void FakeFailConsoleAfter(int writes) {
  Fake().console_writes_left = writes;
}

// Sets the mode the program finds at its start as well as the present one, without counting a
// switch.
void FakeSetVideoMode(uint8_t bios_mode) {
  Fake().found_video_mode = bios_mode;
  Fake().video_mode = bios_mode;
}

uint8_t FakeVideoMode() {
  return Fake().video_mode;
}
int FakeVideoModeSwitches() {
  return Fake().video_mode_switches;
}
bool FakeBiosOutput() {
  return Fake().bios_output;
}
bool FakeSnowCheck() {
  return Fake().snow_check;
}
uint8_t FakeTextAttribute() {
  return Fake().text_attribute;
}
bool FakeBreakCheck() {
  return Fake().break_check;
}
FakeBreakActionFunction FakeBreakAction() {
  return Fake().break_action;
}

void FakeSetFreeParagraphs(uint32_t paragraphs) {
  ArenaReset(paragraphs + 1);
}
uint16_t FakeLastParagraphRequest() {
  return Fake().last_paragraph_request;
}

void FakeSetVectorSignature(uint8_t vector, uint16_t offset, const char* bytes) {
  // With no handler, the vector only carries the signature for a program that looks for it.
  BindHostedInterruptDriver(vector, offset, bytes, nullptr);
}

std::vector<std::string> FakeEntryNames() {
  std::vector<std::string> names;
  for (const auto& entry : Fake().entries) names.push_back(entry.first);
  return names;
}
