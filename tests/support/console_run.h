// A player run the way a BBS door runs it with KORVAN_CONSOLE: standard
// input a pipe of the caller's bytes (kept open, a live caller), standard
// output and error pipes of their own, and the console a pseudo-terminal
// named by the variable, on which the sysop's key is typed once a cue
// shows there. The program has no controlling terminal.
#pragma once

#include <string>

#include "tests/support/process_runner.h"

struct ConsoleRun {
  std::string console;  // what the console terminal showed
  std::string output;   // standard output (the caller's side)
  std::string errors;   // standard error
  int exit_code = -1;
  bool saw_cue = false;
  bool restored = false;
};

// A page answered on the console: the program, its sound, the cue on the
// console the key waits for, the key, the closing line and errorlevel.
struct ConsoleAnswer {
  const char* program;
  const char* sound;
  const char* cue;
  const char* key;
  const char* line;
  int errorlevel;
};

// The text without its CR bytes.
std::string WithoutCr(const std::string& text);

// Runs the program of options with the console on a new pseudo-terminal
// (console_path empty) or on console_path; caller_bytes on standard input;
// key typed on the console once cue shows there.
ConsoleRun RunWithConsole(const RunOptions& options, const std::string& caller_bytes,
                          const std::string& cue, const std::string& key,
                          const std::string& console_path = "");

// The run showed its cue and the closing line on the console, ended with
// that errorlevel, wrote nothing on the caller's side nor on standard
// error, and left the console terminal as it found it.
void ExpectAnsweredOnTheConsole(const ConsoleRun& run, const std::string& line, int errorlevel);
