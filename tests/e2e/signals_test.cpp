// How both programs end when the page is cut short from outside: a break
// (SIGINT) while the break check is on and while it is off, SIGTERM and
// SIGHUP from the BBS or a dropped line, and a standard output that goes
// away in the middle of a page. Every run has a pseudo-terminal as its
// keyboard, and after every end the terminal settings must be exactly those
// from before the start, the errorlevel the one the end calls for, and the
// program gone whole: it exited (no signal killed it) and nothing of it is
// left in its process group.
//
// The runs need a standard output that can be closed while the keyboard
// stays a terminal, and the process id to look for leftovers, so they are
// made here rather than through RunProgram.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures/cmf_writer.h"
#include "fixtures/voc_writer.h"
#include "tests/support/process_runner.h"

namespace {

struct Interruption {
  int signal_at_ms = -1;  // send signal_number then
  int signal_number = SIGTERM;
  int close_output_at_ms = -1;  // standard output is a pipe whose reader goes away then
  int key_at_ms = -1;           // type key then
  std::string key;
};

Interruption SignalAt(int at_ms, int signal_number, int key_at_ms = -1,
                      const std::string& key = "") {
  Interruption plan;
  plan.signal_at_ms = at_ms;
  plan.signal_number = signal_number;
  plan.key_at_ms = key_at_ms;
  plan.key = key;
  return plan;
}

Interruption OutputClosedAt(int at_ms, int key_at_ms, const std::string& key) {
  Interruption plan;
  plan.close_output_at_ms = at_ms;
  plan.key_at_ms = key_at_ms;
  plan.key = key;
  return plan;
}

struct Ending {
  std::string output;  // what standard output showed before it was closed (if it was)
  int exit_code = -1;  // -1 when a signal ended the process
  int term_signal = 0;
  bool terminal_restored = false;
  bool group_empty = false;  // nothing left in the process group after the end
  bool timed_out = false;
  long elapsed_ms = 0;
};

void Drain(int fd, std::string* into) {
  char bytes[4096];
  for (;;) {
    ssize_t got = read(fd, bytes, sizeof(bytes));
    if (got <= 0) return;
    into->append(bytes, static_cast<size_t>(got));
  }
}

// Runs the program with a pseudo-terminal as its keyboard (and as its
// standard output unless that is to be closed), interrupts it as planned,
// and waits for its end (at most 20 seconds, then SIGKILL).
Ending RunInterrupted(const RunOptions& options, const Interruption& plan) {
  Ending ending;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return ending;
  termios settings;
  tcgetattr(slave, &settings);
  settings.c_oflag &= ~OPOST;  // the program's bytes arrive unchanged
  tcsetattr(slave, TCSANOW, &settings);
  termios before;
  tcgetattr(slave, &before);
  const bool output_to_pipe = plan.close_output_at_ms >= 0;
  int output[2] = {-1, -1};
  if (output_to_pipe && pipe(output) != 0) return ending;

  std::vector<std::string> argv_text = {options.program};
  argv_text.insert(argv_text.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = options.environment;
  std::vector<char*> envp;
  for (std::string& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);

  const long start_ms = NowMs();
  const pid_t child = fork();
  if (child < 0) return ending;
  if (child == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(output_to_pipe ? output[1] : slave, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (chdir(options.working_directory.c_str()) != 0) _exit(126);
    closefrom(3);
    execve(options.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int output_fd = master;
  if (output_to_pipe) {
    close(output[1]);
    output_fd = output[0];
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(output_fd, F_SETFL, fcntl(output_fd, F_GETFL) | O_NONBLOCK);

  bool signal_sent = false;
  bool key_sent = false;
  int status = 0;
  for (;;) {
    const long now = NowMs() - start_ms;
    if (!signal_sent && plan.signal_at_ms >= 0 && now >= plan.signal_at_ms) {
      kill(child, plan.signal_number);
      signal_sent = true;
    }
    if (output_fd >= 0 && output_to_pipe && now >= plan.close_output_at_ms) {
      Drain(output_fd, &ending.output);
      close(output_fd);
      output_fd = -1;
    }
    if (!key_sent && plan.key_at_ms >= 0 && now >= plan.key_at_ms) {
      (void)!write(master, plan.key.data(), plan.key.size());
      key_sent = true;
    }
    if (now >= 20000 && !ending.timed_out) {
      kill(child, SIGKILL);
      ending.timed_out = true;
    }
    if (waitpid(child, &status, WNOHANG) == child) break;
    pollfd waits[2] = {{master, POLLIN, 0}, {output_fd, POLLIN, 0}};
    poll(waits, output_fd >= 0 && output_fd != master ? 2 : 1, 5);
    if (output_fd >= 0) Drain(output_fd, &ending.output);
    if (output_fd != master) {
      std::string ignored;
      Drain(master, &ignored);
    }
  }
  ending.elapsed_ms = NowMs() - start_ms;
  if (output_fd >= 0) {
    Drain(output_fd, &ending.output);
    if (output_fd != master) close(output_fd);
  }
  if (WIFEXITED(status)) ending.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ending.term_signal = WTERMSIG(status);
  // The child led its own session and process group; with the leader
  // reaped, any process still in the group would be a leftover.
  ending.group_empty = kill(-child, 0) == -1 && errno == ESRCH;
  termios after;
  tcgetattr(slave, &after);
  ending.terminal_restored = SameTerminalSettings(before, after);
  close(slave);
  close(master);
  return ending;
}

const std::string kVocBanner = VocPlayerBanner();
const std::string kCmfBanner = CmfPlayerBanner();

// The run-time error of a console write that failed.
const int kConsoleWriteFailed = 101;

// A BBS with a page that lasts far longer than any case: a 20-second tone
// for korvplay, a 30-second chord for korcplay, paced in real time.
class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempBbs(0);
    WriteFileBytes(root_ + "/page/PAGE.VOC", VocToneFile(20.0, 11025, 9000));
    CmfFileParts chord;
    chord.instruments = {
        CmfInstrumentRecord({0x21, 0x21, 0x12, 0x00, 0xF2, 0xF2, 0x14, 0x14, 0x00, 0x00, 0x06})};
    chord.events = {{0, CmfProgramChange(0, 0)}, {0, CmfNoteOn(0, 60, 100)},
                    {0, CmfNoteOn(0, 64, 100)},  {2880, CmfNoteOff(0, 60)},
                    {0, CmfNoteOff(0, 64)},      {0, CmfEndOfTrack()}};
    WriteFileBytes(root_ + "/page/PAGE.CMF", BuildCmfFile(chord));
  }
  void TearDown() override { RemoveTree(root_); }

  RunOptions Options(const std::string& program) {
    RunOptions options;
    options.program = BuildPath(program);
    options.arguments = {program == "korvplay" ? "PAGE.VOC" : "PAGE.CMF"};
    options.environment = {"KOR=" + root_ + "/bbs",
                           "LC_ALL=C",
                           "PATH=" + std::string(KOR_BUILD_DIR),
                           "SDL_AUDIODRIVER=disk",
                           "SDL_DISKAUDIOFILE=" + root_ + "/out.raw",
                           "SDL_DISKAUDIODELAY=23"};
    options.working_directory = root_ + "/page";
    return options;
  }

  // The output of a page that has started and not yet ended.
  static std::string PageStarted(const std::string& program) {
    return program == "korvplay" ? kVocBanner + MarkedLine("Playing PAGE.VOC") : kCmfBanner;
  }

  std::string root_;
};

void ExpectCleanEnd(const Ending& ending, const std::string& output, int exit_code) {
  EXPECT_FALSE(ending.timed_out);
  EXPECT_EQ(ending.output, output);
  EXPECT_EQ(ending.term_signal, 0);
  EXPECT_EQ(ending.exit_code, exit_code);
  EXPECT_TRUE(ending.terminal_restored);
  EXPECT_TRUE(ending.group_empty);
}

TEST_F(Signals, DuringAPageEachEndsWithItsErrorlevelAndTheTerminalAsItWas) {
  struct Case {
    const char* what;
    const char* program;
    Interruption plan;
    std::string tail;  // after the lines of the started page
    int exit_code;
  };
  const Case cases[] = {
      {"korcplay: SIGINT, the break check is on", "korcplay", SignalAt(500, SIGINT), "^C\r\n", 255},
      {"korvplay: SIGINT is ignored while the page plays; then key A", "korvplay",
       SignalAt(500, SIGINT, 1200, "A"), MarkedLine("Abort Page : Exiting at Errorlevel 1"), 1},
      {"korvplay: SIGTERM", "korvplay", SignalAt(500, SIGTERM), "", 255},
      {"korcplay: SIGTERM", "korcplay", SignalAt(500, SIGTERM), "", 255},
      {"korvplay: SIGHUP", "korvplay", SignalAt(500, SIGHUP), "", 255},
      {"korcplay: SIGHUP", "korcplay", SignalAt(500, SIGHUP), "", 255},
      // The answer to the key cannot be printed: the run-time error stop.
      {"korvplay: standard output closed, then key S", "korvplay", OutputClosedAt(500, 800, "S"),
       "", kConsoleWriteFailed},
      {"korcplay: standard output closed, then key S", "korcplay", OutputClosedAt(500, 800, "S"),
       "", kConsoleWriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ending ending = RunInterrupted(Options(c.program), c.plan);
    ExpectCleanEnd(ending, PageStarted(c.program) + c.tail, c.exit_code);
    EXPECT_LT(ending.elapsed_ms, 5000);  // the interruption ended it, not the page
  }
}

// Before the main body the break check is on in both programs. A CONFIG.KOR
// that is a directory holds the start in the open's retries for 30 seconds:
// a break then ends the program at once, before anything is printed.
TEST_F(Signals, ABreakWhileTheStartWaitsForTheConfigurationEndsAtOnce) {
  const std::string config = root_ + "/bbs/CONFIG.KOR";
  unlink(config.c_str());
  mkdir(config.c_str(), 0755);
  for (const char* program : {"korvplay", "korcplay"}) {
    SCOPED_TRACE(program);
    Ending ending = RunInterrupted(Options(program), SignalAt(700, SIGINT));
    ExpectCleanEnd(ending, "^C\r\n", 255);
    EXPECT_LT(ending.elapsed_ms, 5000);
  }
}

}  // namespace
