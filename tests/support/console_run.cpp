/*
 * Runs a program in a forked child with pipes on its standard streams and a pseudo-terminal as its
 * console, then gathers what each side received. ReadUntil collects console text up to the cue,
 * the key is typed, and the console goes on being read until the child has ended or been killed.
 * Only then are the output pipes emptied and the terminal settings compared with those taken
 * before the fork. ExpectAnsweredOnTheConsole checks the resulting record.
 */
#include "tests/support/console_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

std::string WithoutCr(const std::string& text) {
  std::string kept;
  for (char c : text) {
    if (c != '\r') kept += c;
  }
  return kept;
}

namespace {

// Reads fd into text until it holds cue, the fd closes or limit_ms pass.
bool ReadUntil(int fd, const std::string& cue, std::string* text, int limit_ms) {
  const long end = NowMs() + limit_ms;
  // A terminal normally turns LF into CR LF, so the cue is sought in the text without CR, while
  // the text itself keeps the raw bytes. A cue already collected returns at once, with nothing
  // read.
  while (WithoutCr(*text).find(cue) == std::string::npos) {
    const long left = end - NowMs();
    if (left <= 0) return false;
    pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) return false;
    text->append(chunk, static_cast<size_t>(got));
  }
  return true;
}

void ReadAll(int fd, std::string* text) {
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) text->append(chunk, static_cast<size_t>(got));
}

}  // namespace

ConsoleRun RunWithConsole(const RunOptions& options, const std::string& caller_bytes,
                          const std::string& cue, const std::string& key,
                          const std::string& console_path) {
  ConsoleRun run;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  const std::string pty = ptsname(master);
  const int slave = open(pty.c_str(), O_RDWR | O_NOCTTY);  // kept: the settings after
  termios before = {};
  tcgetattr(slave, &before);

  int input[2], output[2], errors[2];
  if (pipe(input) != 0 || pipe(output) != 0 || pipe(errors) != 0) return run;
  ExecArguments exec;
  RunOptions with_console = options;
  with_console.environment.push_back("KORVAN_CONSOLE=" +
                                     (console_path.empty() ? pty : console_path));
  PrepareExecArguments(with_console, &exec);
  const pid_t child = fork();
  if (child == 0) {
    setsid();  // a door started by a BBS daemon: no controlling terminal
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(errors[1], STDERR_FILENO);
    // Drops the child's spare copies of the pipe ends: with input[1] still open in the child, its
    // own standard input could not reach its end.
    for (int fd = 3; fd < 64; ++fd) close(fd);
    if (chdir(options.working_directory.c_str()) != 0) _exit(127);
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  close(errors[1]);
  (void)!write(input[1], caller_bytes.data(), caller_bytes.size());  // stays open: a live caller

  if (!cue.empty()) {
    run.saw_cue = ReadUntil(master, cue, &run.console, 15000);
    if (run.saw_cue) (void)!write(master, key.data(), key.size());
  }
  int status = 0;
  const long end = NowMs() + 20000;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (NowMs() > end) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    // Here the call only reads, for up to 50 ms. It paces the waitpid loop and keeps a full
    // terminal buffer from blocking the child.
    ReadUntil(master, "\x01never", &run.console, 50);
  }
  ReadUntil(master, "\x01never", &run.console, 50);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  close(input[1]);
  // The parent closed its write ends after the fork, so this meets the end of the data once the
  // child's copies are gone.
  ReadAll(output[0], &run.output);
  ReadAll(errors[0], &run.errors);
  close(output[0]);
  close(errors[0]);
  termios after = {};
  tcgetattr(slave, &after);
  run.restored = SameTerminalSettings(before, after);
  close(slave);
  close(master);
  return run;
}

void ExpectAnsweredOnTheConsole(const ConsoleRun& run, const std::string& line, int errorlevel) {
  EXPECT_TRUE(run.saw_cue) << WithoutCr(run.console) << run.errors;
  EXPECT_EQ(run.exit_code, errorlevel) << run.errors;
  EXPECT_NE(WithoutCr(run.console).find(line + "\n"), std::string::npos) << WithoutCr(run.console);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(run.restored);
}
