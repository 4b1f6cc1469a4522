// The state of the in-memory platform, shared by the fake's modules.
#pragma once

#include <stdint.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

struct FakeEntry {
  bool directory = false;
  std::string bytes;
  uint8_t attributes = 0;
  uint16_t refuse_error = 0;     // nonzero: opens are refused with it
  int refusals_left = 0;         // -1: for ever
  uint16_t fail_read_error = 0;  // nonzero: the next read fails with it
  int open_count = 0;
  bool device = false;
};

struct FakeOpenFile {
  bool open = false;
  std::string path;
  uint32_t position = 0;
  bool writable = false;  // created, or opened for writing
};

struct FakeMachine {
  std::map<std::string, FakeEntry> entries;  // by normalized absolute path
  std::vector<FakeOpenFile> handles;         // index = handle - kFirstHandle
  std::vector<std::string> environment;      // "NAME=value"
  std::vector<std::string> arguments;        // argument 1 first
  std::string current_directory = "/";
  int32_t day_ticks = 0;
  int32_t ticks_per_reading = 0;
  uint32_t delayed_ms = 0;
  std::deque<uint8_t> keys;
  std::string console_output;
  int console_writes_left = -1;  // -1: never fail
  uint8_t found_video_mode = 3;
  uint8_t video_mode = 3;
  int video_mode_switches = 0;
  bool bios_output = false;
  uint8_t text_attribute = 7;
  bool snow_check = false;
  bool break_check = true;
  void (*break_action)() = nullptr;
  uint16_t last_paragraph_request = 0;
  // Searches that fail whatever the entry, by normalized path.
  std::map<std::string, uint16_t> search_errors;
  std::string program_file_directory;                 // empty: the host keeps none
  std::map<std::string, std::string> packaged_files;  // normalized path: package
  // Calls that fail with a DOS error, by normalized path: creates of the
  // name, the next write to it, renames and deletes of it.
  std::map<std::string, uint16_t> create_errors;
  std::map<std::string, uint16_t> write_errors;
  std::map<std::string, uint16_t> rename_errors;
  std::map<std::string, uint16_t> delete_errors;
  int64_t disk_free_bytes = -1;                       // -1: no limit
  std::map<std::string, std::string> folder_aliases;  // normalized alias, folder
};

FakeMachine& Fake();

// "/" + the components of path taken against the current directory, with
// "." dropped and ".." going up (never above "/").
std::string FakeNormalizePath(const std::string& path);
// The directory that holds a normalized path ("/" for "/X").
std::string FakeParentPath(const std::string& normalized);
