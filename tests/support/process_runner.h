// Runs a built program the way a BBS does, for the end-to-end tests: with a
// chosen environment and current directory, keys typed through a pipe or a
// pseudo-terminal, and everything it wrote and its exit status collected.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

struct KeyStroke {
  int delay_ms;       // wait this long after the previous stroke (or the cue)
  std::string bytes;  // then send these bytes
};

struct RunOptions {
  std::string program;                   // path of the executable
  std::vector<std::string> arguments;    // argv[1..]
  std::vector<std::string> environment;  // "NAME=value"; PATH is not inherited unless given
  std::string working_directory;
  bool use_pty = false;  // keys through a pseudo-terminal (it is also stdout)
  // The cue the keys and the signal wait for: once the output first shows
  // this text (a line the program prints when it is ready for them), their
  // delays start to count. Empty: they count from the start.
  std::string cue;
  std::vector<KeyStroke> keys;         // typed in order
  bool close_input_after_keys = true;  // pipe only: end of input after the last stroke
  int signal_after_ms = -1;            // send signal_number this long after the cue
  int signal_number = SIGTERM;
  bool unprivileged = false;  // under root, the program runs as an ordinary user
  int timeout_ms = 30000;     // then SIGKILL, and timed_out
};

struct RunResult {
  std::string output;        // stdout bytes (with a pty: everything the pty showed)
  std::string error_output;  // stderr (pipe mode only)
  int exit_code = -1;        // exit status, or -1 when ended by a signal
  int term_signal = 0;       // the signal that ended it, 0 when it exited
  bool timed_out = false;
  bool terminal_restored = true;  // pty only: termios after the end equal to before the start
  long elapsed_ms = 0;
};

RunResult RunProgram(const RunOptions& options);

// The monotonic clock in milliseconds.
long NowMs();
// Whether two terminal settings are the same in every respect a program can
// change: modes, control characters and line speeds.
bool SameTerminalSettings(const termios& a, const termios& b);

// Helpers for building temporary BBS directories.
std::string MakeTempDirectory();  // fresh, removed by RemoveTree
void RemoveTree(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
// A fresh temporary directory holding bbs/ (CONFIG.KOR with the page
// length, CONSTANT.KOR) and an empty page/ for the sound; removed by
// RemoveTree. The records themselves: fixtures/bbs_records.h.
std::string MakeTempBbs(unsigned page_length_seconds);
// Path of a built program or file in the build directory.
std::string BuildPath(const std::string& name);
