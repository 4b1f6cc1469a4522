// Runs a built program the way a BBS does, for the end-to-end tests: with a
// chosen environment and current directory, keys typed through a pipe or a
// pseudo-terminal, and everything it wrote and its exit status collected.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

struct KeyStroke {
  int delay_ms;       // wait this long after the previous stroke (or the start)
  std::string bytes;  // then send these bytes
};

struct RunOptions {
  std::string program;                   // path of the executable
  std::vector<std::string> arguments;    // argv[1..]
  std::vector<std::string> environment;  // "NAME=value"; PATH is not inherited unless given
  std::string working_directory;
  bool use_pty = false;                // keys through a pseudo-terminal (it is also stdout)
  std::vector<KeyStroke> keys;         // typed in order
  bool close_input_after_keys = true;  // pipe only: end of input after the last stroke
  int signal_after_ms = -1;            // send signal_number this long after the start
  int signal_number = SIGTERM;
  int timeout_ms = 30000;  // then SIGKILL, and timed_out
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
// Waits (at most limit_ms) until the main thread of process pid sleeps
// inside the system call numbered syscall_number (SYS_read, SYS_write), as
// /proc shows it; false when it never does. A limit of 0 looks once.
bool WaitUntilBlockedInCall(pid_t pid, long syscall_number, int limit_ms = 10000);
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
// RemoveTree.
std::string MakeTempBbs(unsigned page_length_seconds);
// CONFIG.KOR / CONSTANT.KOR images: 6144 and 512 bytes, with the page length
// and snow-check bytes set.
std::string MakeConfigRecord(unsigned page_length_seconds, unsigned snow_check = 0);
std::string MakeConstantRecord();
// The marked line as the console shows it in the C locale: 0xFE, space, text, CR LF.
std::string MarkedLine(const std::string& text);
std::string PlainLine(const std::string& text);
// The two marked lines of a critical error of the voice player.
std::string FatalErrorLines(const std::string& text);
// The empty line and three marked lines each player starts with.
std::string VocPlayerBanner();
std::string CmfPlayerBanner();
// Path of a built program or file in the build directory.
std::string BuildPath(const std::string& name);
