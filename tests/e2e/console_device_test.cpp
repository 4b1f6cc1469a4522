// KORVAN_CONSOLE: the sysop's own terminal as the console while standard
// input and output are the caller's connection. The test plays the BBS: a
// pipe of the caller's bytes on standard input (among them C, which must
// not count), standard output a pipe of its own, and a pseudo-terminal
// named by the variable, on which the banner must appear, the sysop's key
// is typed and the terminal's settings must be back at the end.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures/bbs_records.h"
#include "fixtures/voc_writer.h"
#include "tests/support/process_runner.h"

namespace {

std::string WithoutCr(const std::string& text) {
  std::string kept;
  for (char c : text) {
    if (c != '\r') kept += c;
  }
  return kept;
}

struct ConsoleRun {
  std::string console;  // what the console terminal showed
  std::string output;   // standard output (the caller's side)
  std::string errors;   // standard error
  int exit_code = -1;
  bool saw_cue = false;
  bool restored = false;
};

// Reads fd into text until it holds cue, the fd closes or limit_ms pass.
bool ReadUntil(int fd, const std::string& cue, std::string* text, int limit_ms) {
  const long end = NowMs() + limit_ms;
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

// Runs program with the console on a new pseudo-terminal (console_path
// empty) or on console_path; caller_bytes on standard input; key typed on
// the console once cue shows there.
ConsoleRun RunWithConsole(const RunOptions& options, const std::string& caller_bytes,
                          const std::string& cue, const std::string& key,
                          const std::string& console_path = "") {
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
    ReadUntil(master, "\x01never", &run.console, 50);
  }
  ReadUntil(master, "\x01never", &run.console, 50);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  close(input[1]);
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

TEST(ConsoleDevice, KeysAndLinesGoThroughTheNamedTerminalNotTheCallersConnection) {
  struct Case {
    const char* program;
    const char* sound;
    const char* cue;
    const char* key;
    const char* line;
    int errorlevel;
  };
  const Case cases[] = {
      {"korvplay", "PAGE.VOC", "Playing PAGE.VOC", "a", "\xFE Abort Page : Exiting at Errorlevel 1",
       1},
      {"korcplay", "PAGE.CMF", "Press A)bort, C)hat to User or S)top No More Pages", "S",
       "\xFE Sysop No More Pages : Exiting at Errorlevel 2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string root = MakeTempBbs(30);
    WriteFileBytes(root + "/page/PAGE.VOC", VocToneFile(20.0));
    WriteFileBytes(root + "/page/PAGE.CMF",
                   ReadFileBytes(std::string(KOR_SOURCE_DIR) + "/examples/sounds/page.cmf"));
    RunOptions options =
        PageRunOptions(c.program, root + "/bbs", root + "/page", "/dev/null", "dummy");
    options.arguments = {c.sound};
    // The caller types C (chat) and more on the connection before and
    // while the page plays: none of it may answer the page.
    const ConsoleRun run = RunWithConsole(options, "CCCC\r\nccc", c.cue, c.key);
    EXPECT_TRUE(run.saw_cue) << WithoutCr(run.console) << run.errors;
    EXPECT_EQ(run.exit_code, c.errorlevel) << run.errors;
    EXPECT_NE(WithoutCr(run.console).find(std::string(c.line) + "\n"), std::string::npos)
        << WithoutCr(run.console);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(run.restored);
    RemoveTree(root);
  }
}

TEST(ConsoleDevice, AValueThatNamesNoUsableTerminalIsOneLineAndErrorlevelOne) {
  struct Case {
    const char* what;
    std::string value;
    const char* reason;
  };
  const std::string root = MakeTempBbs(30);
  WriteFileBytes(root + "/plain", "not a terminal");
  const Case cases[] = {
      {"missing", root + "/no-such-tty", "No such file or directory"},
      {"a plain file", root + "/plain", "not a terminal"},
      {"a directory", root, "Is a directory"},
  };
  for (const char* program : {"korvplay", "korcplay", "korvcfg"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.what);
      RunOptions options =
          PageRunOptions(program, root + "/bbs", root + "/page", "/dev/null", "dummy");
      options.arguments = {"PAGE.VOC"};
      const ConsoleRun run = RunWithConsole(options, "", "", "", c.value);
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.errors, std::string(program) + ": KORVAN_CONSOLE=" + c.value +
                                ": cannot be the console: " + c.reason + "\n");
    }
  }
  RemoveTree(root);
}

}  // namespace
