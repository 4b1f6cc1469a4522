// The DOS services of the in-memory platform: files with attributes and the
// DOS error codes a real file system gives, the environment, the command
// line, the current directory, conventional memory and the end of the
// process as an exception the test catches.
#include <string.h>

#include "platform/bios_services.h"
#include "platform/dos_services.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_state.h"
#include "platform/far_memory.h"
#include "platform/hosted/arena.h"
#include "platform/posix/dos_rules.h"

namespace {

constexpr DosHandle kFirstHandle = 5;  // 0 to 4 are the standard devices
// With the first handle at 5, the open files get handles 5 to 19.
constexpr size_t kMaxOpenFiles = 15;
constexpr uint16_t kDosInvalidFunction = 1;
constexpr uint16_t kDosSeekError = 25;

// Takes a path that is already normalized; a raw name could miss its entry. Null when there is
// none.
FakeEntry* Lookup(const std::string& normalized) {
  auto found = Fake().entries.find(normalized);
  return found == Fake().entries.end() ? nullptr : &found->second;
}

// The error for a name that has no entry: 3 when its directory is missing.
uint16_t MissingError(const std::string& normalized, uint16_t missing_entry_error) {
  FakeEntry* parent = Lookup(FakeParentPath(normalized));
  if (parent != nullptr && parent->directory) return missing_entry_error;
  return kDosPathNotFound;
}

// Handle 7 is slot 2. Handles below 5, among them the -1 of a failed open, are turned away before
// the subtraction, so the index cannot wrap. A closed slot answers null like one that never
// existed.
FakeOpenFile* OpenFile(DosHandle handle) {
  if (handle < kFirstHandle) return nullptr;
  size_t index = static_cast<size_t>(handle - kFirstHandle);
  if (index >= Fake().handles.size() || !Fake().handles[index].open) return nullptr;
  return &Fake().handles[index];
}

}  // namespace

uint16_t DosOpenFile(const char* name, uint8_t open_mode, DosHandle* handle) {
  *handle = -1;
  std::string path = FakeNormalizePath(name);
  FakeEntry* entry = Lookup(path);
  if (entry == nullptr) return MissingError(path, kDosFileNotFound);
  // Counts attempts on an existing entry, so refused opens are included in FakeOpenCount.
  ++entry->open_count;
  // Comes before the directory check, so a scripted error takes precedence over kDosAccessDenied.
  if (entry->refuse_error != 0 && entry->refusals_left != 0) {
    if (entry->refusals_left > 0) --entry->refusals_left;
    return entry->refuse_error;
  }
  if (entry->directory) return kDosAccessDenied;
  // The lowest free slot is taken, so a closed handle's number is given out again. The list grows
  // only when all its slots are open.
  size_t slot = 0;
  while (slot < Fake().handles.size() && Fake().handles[slot].open) ++slot;
  if (slot == kMaxOpenFiles) return kDosTooManyOpenFiles;
  if (slot == Fake().handles.size()) Fake().handles.emplace_back();
  // The low three bits of the mode hold the access, 0 being read only. 40h & 07h is 0, so a handle
  // opened with kDosOpenReadDenyNone refuses writes.
  Fake().handles[slot] = FakeOpenFile{true, path, 0, (open_mode & 0x07) != 0};
  *handle = static_cast<DosHandle>(kFirstHandle + slot);
  return kDosOk;
}

uint16_t DosReadFile(DosHandle handle, void* buffer, uint16_t count, uint16_t* read_count) {
  *read_count = 0;
  FakeOpenFile* file = OpenFile(handle);
  if (file == nullptr) return kDosInvalidHandle;
  // The handle holds a path rather than the entry itself. Once the file is deleted or renamed,
  // reading through it gives kDosInvalidHandle, unless a new file has taken the name.
  FakeEntry* entry = Lookup(file->path);
  if (entry == nullptr) return kDosInvalidHandle;
  if (entry->fail_read_error != 0) {
    uint16_t error = entry->fail_read_error;
    // Cleared before it is reported, so a retry of the read succeeds.
    entry->fail_read_error = 0;
    return error;
  }
  size_t size = entry->bytes.size();
  // A seek may have gone past the end, where the plain subtraction would wrap. With 10 bytes,
  // position 8 and a count of 4, 2 bytes arrive; at position 12 none do, and that is no error.
  size_t available = file->position < size ? size - file->position : 0;
  size_t taken = available < count ? available : count;
  if (taken > 0) memcpy(buffer, entry->bytes.data() + file->position, taken);
  file->position += static_cast<uint32_t>(taken);
  *read_count = static_cast<uint16_t>(taken);
  return kDosOk;
}

uint16_t DosSeekFile(DosHandle handle, int32_t offset, uint8_t origin, uint32_t* position) {
  FakeOpenFile* file = OpenFile(handle);
  if (file == nullptr) return kDosInvalidHandle;
  int64_t base = 0;
  if (origin == kDosSeekCurrent) {
    base = file->position;
  } else if (origin == kDosSeekEnd) {
    base = static_cast<int64_t>(Lookup(file->path)->bytes.size());
  } else if (origin != kDosSeekStart) {
    return kDosInvalidFunction;
  }
  // Worked out in 64 bits, so that neither a negative target nor one above 32 bits wraps before
  // the check. A target past the end of the file is allowed. On failure the position stays as it
  // was.
  int64_t target = base + offset;
  if (target < 0 || target > 0xFFFFFFFFll) return kDosSeekError;
  file->position = static_cast<uint32_t>(target);
  *position = file->position;
  return kDosOk;
}

uint16_t DosCloseFile(DosHandle handle) {
  FakeOpenFile* file = OpenFile(handle);
  if (file == nullptr) return kDosInvalidHandle;
  // The slot itself stays, so the other handles keep their numbers. A second close of this one
  // gives kDosInvalidHandle.
  file->open = false;
  return kDosOk;
}

namespace {

// The failure set for path in one of the failure maps, or 0.
uint16_t SetFailure(const std::map<std::string, uint16_t>& failures, const std::string& path) {
  auto found = failures.find(path);
  return found == failures.end() ? 0 : found->second;
}

}  // namespace

uint16_t DosCreateFile(const char* name, uint8_t attributes, DosHandle* handle) {
  *handle = -1;
  std::string path = FakeNormalizePath(name);
  if (uint16_t error = SetFailure(Fake().create_errors, path)) return error;
  FakeEntry* entry = Lookup(path);
  if (entry != nullptr && (entry->directory || (entry->attributes & kDosAttrReadOnly) != 0)) {
    return kDosAccessDenied;
  }
  if (entry == nullptr) {
    FakeEntry* parent = Lookup(FakeParentPath(path));
    if (parent == nullptr || !parent->directory) return kDosPathNotFound;
  }
  // The slot is found before the entry is touched, so running out of handles leaves an existing
  // file with its contents.
  size_t slot = 0;
  while (slot < Fake().handles.size() && Fake().handles[slot].open) ++slot;
  if (slot == kMaxOpenFiles) return kDosTooManyOpenFiles;
  if (slot == Fake().handles.size()) Fake().handles.emplace_back();
  FakeEntry& created = Fake().entries[path];
  created = FakeEntry();
  created.attributes = attributes;
  // Writable whatever the attributes: a file created read-only can be filled through this handle,
  // and only a later create or delete is refused.
  Fake().handles[slot] = FakeOpenFile{true, path, 0, true};
  *handle = static_cast<DosHandle>(kFirstHandle + slot);
  return kDosOk;
}

uint16_t DosWriteFile(DosHandle handle, const void* buffer, uint16_t count,
                      uint16_t* written_count) {
  *written_count = 0;
  FakeOpenFile* file = OpenFile(handle);
  if (file == nullptr) return kDosInvalidHandle;
  if (!file->writable) return kDosAccessDenied;
  FakeEntry* entry = Lookup(file->path);
  if (entry == nullptr) return kDosInvalidHandle;
  auto failure = Fake().write_errors.find(file->path);
  if (failure != Fake().write_errors.end()) {
    // The code is copied out first, since erasing the map element ends the life of what the
    // iterator points to.
    uint16_t error = failure->second;
    Fake().write_errors.erase(failure);
    return error;
  }
  size_t taken = count;
  // With 100 bytes free, a write of 150 stores 100 and still answers kDosOk; the caller learns of
  // the full disk from the count. Overwritten bytes use up free space like new ones.
  if (Fake().disk_free_bytes >= 0 && static_cast<int64_t>(taken) > Fake().disk_free_bytes) {
    taken = static_cast<size_t>(Fake().disk_free_bytes);
  }
  if (Fake().disk_free_bytes >= 0) Fake().disk_free_bytes -= static_cast<int64_t>(taken);
  // Grows the file only when the write passes its end. A gap left by a seek beyond the end is
  // filled with zero bytes.
  if (entry->bytes.size() < file->position + taken) entry->bytes.resize(file->position + taken);
  if (taken > 0) memcpy(&entry->bytes[file->position], buffer, taken);
  file->position += static_cast<uint32_t>(taken);
  *written_count = static_cast<uint16_t>(taken);
  return kDosOk;
}

uint16_t DosRenameFile(const char* old_name, const char* new_name) {
  std::string from = FakeNormalizePath(old_name);
  std::string to = FakeNormalizePath(new_name);
  if (uint16_t error = SetFailure(Fake().rename_errors, from)) return error;
  FakeEntry* entry = Lookup(from);
  if (entry == nullptr) return MissingError(from, kDosFileNotFound);
  // This also refuses a rename of a file to its own name.
  if (Lookup(to) != nullptr) return kDosAccessDenied;  // DOS never replaces a file
  FakeEntry* parent = Lookup(FakeParentPath(to));
  if (parent == nullptr || !parent->directory) return kDosPathNotFound;
  // Copied before the erase, which leaves entry pointing at nothing. Attributes, open count and
  // errors kept in the entry move with the file, while failures kept by path stay with the old
  // name.
  FakeEntry moved = *entry;
  Fake().entries.erase(from);
  Fake().entries[to] = moved;
  return kDosOk;
}

uint16_t DosDeleteFile(const char* name) {
  std::string path = FakeNormalizePath(name);
  if (uint16_t error = SetFailure(Fake().delete_errors, path)) return error;
  FakeEntry* entry = Lookup(path);
  if (entry == nullptr) return MissingError(path, kDosFileNotFound);
  // An open file is not refused; its handle then finds no entry to read or write.
  if (entry->directory || (entry->attributes & kDosAttrReadOnly) != 0) return kDosAccessDenied;
  Fake().entries.erase(path);
  return kDosOk;
}

uint16_t DosMakeDirectory(const char* name) {
  std::string path = FakeNormalizePath(name);
  // Shares the failures set by FakeFailCreate.
  if (uint16_t error = SetFailure(Fake().create_errors, path)) return error;
  if (Lookup(path) != nullptr) return kDosAccessDenied;
  FakeEntry* parent = Lookup(FakeParentPath(path));
  if (parent == nullptr || !parent->directory) return kDosPathNotFound;
  FakeEntry& made = Fake().entries[path];
  made = FakeEntry();
  made.directory = true;
  made.attributes = kDosAttrDirectory;
  return kDosOk;
}

// Looks up one exact path, without wildcards. An entry the mask does not admit is answered like a
// missing one: 18 when its folder exists, else 3.
uint16_t DosFindFirst(const char* name, uint8_t attribute_mask) {
  std::string path = FakeNormalizePath(name);
  auto failure = Fake().search_errors.find(path);
  if (failure != Fake().search_errors.end()) return failure->second;
  FakeEntry* entry = Lookup(path);
  if (entry != nullptr && FindFirstAdmits(entry->attributes, attribute_mask)) return kDosOk;
  return MissingError(path, kDosNoMoreFiles);
}

uint16_t DosGetFileAttributes(const char* name, uint8_t* attributes) {
  std::string path = FakeNormalizePath(name);
  FakeEntry* entry = Lookup(path);
  if (entry == nullptr) return MissingError(path, kDosFileNotFound);
  *attributes = entry->attributes;
  return kDosOk;
}

void DosGetEnvironment(const char* name, ShortText* value) {
  std::string prefix;
  for (const char* c = name; *c != '\0'; ++c) prefix += UpcaseChar(*c);
  // The '=' makes the match cover the whole name, so PATH does not find an entry PATHEXT=...
  prefix += '=';
  TextClear(value);
  for (const std::string& entry : Fake().environment) {
    if (entry.compare(0, prefix.size(), prefix) == 0) {
      TextAssign(value, entry.c_str() + prefix.size());
      return;
    }
  }
}

void DosGetCurrentDirectory(ShortText* directory) {
  TextAssign(directory, Fake().current_directory.c_str());
}

int DosArgumentCount() {
  return static_cast<int>(Fake().arguments.size());
}

void DosArgument(int index, ShortText* argument) {
  // An index of 0 or past the last argument leaves the text empty.
  TextClear(argument);
  if (index >= 1 && index <= DosArgumentCount()) {
    TextAssign(argument, Fake().arguments[static_cast<size_t>(index - 1)].c_str());
  }
}

void DosExit(uint8_t errorlevel) {
  // Never returns, as its declaration promises, yet lets the test go on and check the errorlevel.
  throw FakeProgramEnded{errorlevel};
}

void DosDelayMs(uint16_t milliseconds) {
  // Keeps the exact sum in milliseconds, while the day ticks below drop the fraction of a tick and
  // wrap at midnight.
  Fake().delayed_ms += milliseconds;
  int32_t ticks =
      milliseconds * kDayTicksPerSecondNumerator / (kDayTicksPerSecondDenominator * 1000);
  Fake().day_ticks = (Fake().day_ticks + ticks) % kDayTicksPerDay;
}

uint16_t DosAllocateParagraphs(uint16_t paragraphs, uint16_t* segment, uint16_t* largest_free) {
  // Noted before the attempt, so a test sees the size of a failed request too.
  Fake().last_paragraph_request = paragraphs;
  return ArenaAllocate(paragraphs, segment, largest_free);
}

namespace {

// The name with a folder alias at its start replaced by its folder.
std::string Unaliased(const char* name) {
  const std::string normalized = FakeNormalizePath(name);
  for (const auto& [alias, folder] : Fake().folder_aliases) {
    if (normalized.rfind(alias + "/", 0) == 0) return folder + normalized.substr(alias.size());
  }
  return normalized;
}

}  // namespace

bool DosSameFile(const char* a, const char* b) {
  const std::string file_a = Unaliased(a);
  // One lookup is enough, as both names are the same path by then. Opening and searching do not
  // follow aliases, so the file must have been added under the real folder.
  return file_a == Unaliased(b) && Lookup(file_a) != nullptr;
}

bool DosIsDevice(const char* name) {
  const FakeEntry* entry = Lookup(FakeNormalizePath(name));
  // A name without an entry is no device; only FakeAddDevice sets the mark.
  return entry != nullptr && entry->device;
}
