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
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures/bbs_records.h"
#include "fixtures/cmf_writer.h"
#include "fixtures/voc_writer.h"
#include "tests/support/console_lines.h"
#include "tests/support/process_runner.h"

namespace {

// ThreadSanitizer holds a signal back until the call its thread is blocked
// in returns: in such a build a call that never returns never lets the
// handler run, which the tests of one signal ending a blocked program need.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSignalsHeldBack = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSignalsHeldBack = true;
#else
constexpr bool kSignalsHeldBack = false;
#endif
#else
constexpr bool kSignalsHeldBack = false;
#endif

// ThreadSanitizer also takes SIGSEGV, SIGBUS and SIGFPE for its own: it
// reports them and exits, so in that build they never reach the program.
constexpr bool kFaultSignalsTakenBySanitizer = kSignalsHeldBack;

struct Interruption {
  // The times below count from the moment standard output first shows the
  // cue (a line the program prints once it is where the case wants it);
  // empty: from the start.
  std::string cue;
  int signal_at_ms = -1;  // send signal_number then
  int signal_number = SIGTERM;
  std::string signal_when_shown;     // or once standard output has shown this
  long signal_when_blocked_in = -1;  // or once the program sleeps in this system call
  int signal_count = 1;              // sent this many times in a row
  int signal_spacing_us = 0;         // this far apart
  int then_signal = 0;               // then this one once
  bool key_after_signals = false;    // type key right after the signals
  bool output_never_read = false;    // standard output a full pipe that nobody reads
  int close_output_at_ms = -1;       // standard output is a pipe whose reader goes away then
  int key_at_ms = -1;                // type key then
  std::string key;
  int ignored_at_start = 0;  // a signal the program is started with ignored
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
  const bool output_to_pipe = plan.close_output_at_ms >= 0 || plan.output_never_read;
  int output[2] = {-1, -1};
  if (output_to_pipe && pipe(output) != 0) return ending;
  if (plan.output_never_read) {
    fcntl(output[1], F_SETFL, O_NONBLOCK);
    const char block[4096] = {};
    while (write(output[1], block, sizeof(block)) > 0) {
    }
    fcntl(output[1], F_SETFL, 0);
  }

  ExecArguments exec;
  PrepareExecArguments(options, &exec);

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
    if (plan.ignored_at_start != 0) signal(plan.ignored_at_start, SIG_IGN);
    const rlimit no_core = {0, 0};  // a crash signal's end leaves no core file behind
    setrlimit(RLIMIT_CORE, &no_core);
    execve(options.program.c_str(), exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  int output_fd = master;
  if (output_to_pipe) {
    close(output[1]);
    output_fd = output[0];
  }
  const int unread_output = plan.output_never_read ? output_fd : -1;
  if (plan.output_never_read) output_fd = master;
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(output_fd, F_SETFL, fcntl(output_fd, F_GETFL) | O_NONBLOCK);

  bool signal_sent = false;
  bool key_sent = false;
  int status = 0;
  long cue_ms = plan.cue.empty() ? 0 : -1;  // since the start, when the cue was shown
  for (;;) {
    const long since_start = NowMs() - start_ms;
    if (cue_ms < 0 && ending.output.find(plan.cue) != std::string::npos) cue_ms = since_start;
    // Before the cue nothing is due.
    const long now = cue_ms < 0 ? -1 : since_start - cue_ms;
    const bool signal_due = (plan.signal_at_ms >= 0 && now >= plan.signal_at_ms) ||
                            (!plan.signal_when_shown.empty() &&
                             ending.output.find(plan.signal_when_shown) != std::string::npos) ||
                            (plan.signal_when_blocked_in >= 0 &&
                             WaitUntilBlockedInCall(child, plan.signal_when_blocked_in, 0));
    if (!signal_sent && signal_due) {
      for (int i = 0; i < plan.signal_count && kill(child, plan.signal_number) == 0; ++i) {
        if (plan.signal_spacing_us > 0) usleep(plan.signal_spacing_us);
      }
      if (plan.then_signal != 0) kill(child, plan.then_signal);
      signal_sent = true;
    }
    if (output_fd >= 0 && output_to_pipe && !plan.output_never_read && now >= 0 &&
        now >= plan.close_output_at_ms) {
      Drain(output_fd, &ending.output);
      close(output_fd);
      output_fd = -1;
    }
    if (!key_sent && ((plan.key_at_ms >= 0 && now >= plan.key_at_ms) ||
                      (plan.key_after_signals && signal_sent))) {
      (void)!write(master, plan.key.data(), plan.key.size());
      key_sent = true;
    }
    if (since_start >= 20000 && !ending.timed_out) {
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
  if (unread_output >= 0) close(unread_output);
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
      {"korcplay: SIGINT, the break check is on", "korcplay", SignalAt(300, SIGINT), "^C\r\n", 255},
      {"korvplay: SIGINT is ignored while the page plays; then key A", "korvplay",
       SignalAt(300, SIGINT, 1000, "A"), MarkedLine("Abort Page : Exiting at Errorlevel 1"), 1},
      {"korvplay: SIGTERM", "korvplay", SignalAt(300, SIGTERM), "", 255},
      {"korcplay: SIGTERM", "korcplay", SignalAt(300, SIGTERM), "", 255},
      {"korvplay: SIGHUP", "korvplay", SignalAt(300, SIGHUP), "", 255},
      {"korcplay: SIGHUP", "korcplay", SignalAt(300, SIGHUP), "", 255},
      // The answer to the key cannot be printed: the run-time error stop.
      {"korvplay: standard output closed, then key S", "korvplay", OutputClosedAt(300, 600, "S"),
       "", kConsoleWriteFailed},
      {"korcplay: standard output closed, then key S", "korcplay", OutputClosedAt(300, 600, "S"),
       "", kConsoleWriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Interruption plan = c.plan;
    plan.cue = PageStarted(c.program);  // the times count from the page's start
    Ending ending = RunInterrupted(Options(c.program), plan);
    ExpectCleanEnd(ending, PageStarted(c.program) + c.tail, c.exit_code);
    EXPECT_LT(ending.elapsed_ms, 5000);  // the interruption ended it, not the page
  }
}

Interruption SignalWhenShown(const std::string& shown, int signal_number, int count = 1) {
  Interruption plan;
  plan.signal_when_shown = shown;
  plan.signal_number = signal_number;
  plan.signal_count = count;
  return plan;
}

Interruption SignalWhenBlockedIn(long syscall_number, int signal_number) {
  Interruption plan;
  plan.signal_when_blocked_in = syscall_number;
  plan.signal_number = signal_number;
  return plan;
}

// Before the main body the break check is on in both programs. A CONFIG.KOR
// that is a directory holds the start in the open's retries for 30 seconds:
// a break then ends the program at once, before anything is printed. It
// comes while the program sleeps between two tries.
TEST_F(Signals, ABreakWhileTheStartWaitsForTheConfigurationEndsAtOnce) {
  const std::string config = root_ + "/bbs/CONFIG.KOR";
  unlink(config.c_str());
  mkdir(config.c_str(), 0755);
  for (const char* program : {"korvplay", "korcplay"}) {
    SCOPED_TRACE(program);
    Ending ending = RunInterrupted(Options(program), SignalWhenBlockedIn(SYS_poll, SIGINT));
    ExpectCleanEnd(ending, "^C\r\n", 255);
    EXPECT_LT(ending.elapsed_ms, 5000);
  }
}

// Signals that DOS has no counterpart for end a page as SIGTERM does, with
// the terminal restored, instead of killing the program by their default.
TEST_F(Signals, SignalsWithoutADosCounterpartEndAPageWith255) {
  const int signals[] = {SIGUSR1, SIGALRM, SIGXCPU, SIGPROF, SIGTRAP, SIGSYS, SIGPWR, SIGRTMIN};
  for (const char* program : {"korvplay", "korcplay"}) {
    for (int signal_number : signals) {
      SCOPED_TRACE(std::string(program) + ": " + strsignal(signal_number));
      Ending ending =
          RunInterrupted(Options(program), SignalWhenShown(PageStarted(program), signal_number));
      ExpectCleanEnd(ending, PageStarted(program), 255);
    }
  }
}

// SIGQUIT and the crash signals, sent from outside during a page: the
// terminal is restored, then the signal takes its default course and ends
// the program with no closing line (the shell reports 128 + its number,
// 131 for SIGQUIT). Started with SIGQUIT ignored (a background job of a
// script), the program leaves it ignored: the page goes on, the terminal
// untouched, and key A ends it.
TEST_F(Signals, QuitAndTheCrashSignalsEndAPageByTheirDefaultAfterTheTerminal) {
  struct Case {
    const char* program;
    int signal_number;
    bool ignored_at_start;
  };
  std::vector<Case> cases;
  for (const char* program : {"korvplay", "korcplay"}) {
    for (int signal_number : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
      const bool fault =
          signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE;
      if (fault && kFaultSignalsTakenBySanitizer) continue;
      cases.push_back({program, signal_number, false});
    }
    cases.push_back({program, SIGQUIT, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + ": " + strsignal(c.signal_number) +
                 (c.ignored_at_start ? ", ignored at start" : ""));
    Interruption plan = SignalWhenShown(PageStarted(c.program), c.signal_number);
    if (c.ignored_at_start) {
      plan.ignored_at_start = c.signal_number;
      plan.key_after_signals = true;
      plan.key = "A";
    }
    Ending ending = RunInterrupted(Options(c.program), plan);
    if (c.ignored_at_start) {
      ExpectCleanEnd(
          ending, PageStarted(c.program) + MarkedLine("Abort Page : Exiting at Errorlevel 1"), 1);
    } else {
      EXPECT_FALSE(ending.timed_out);
      EXPECT_EQ(ending.output, PageStarted(c.program));
      EXPECT_EQ(ending.term_signal, c.signal_number);
      EXPECT_TRUE(ending.terminal_restored);
      EXPECT_TRUE(ending.group_empty);
    }
  }
}

// One ending signal ends the program whatever it is blocked on: standard
// output a full pipe that nobody reads (the banner cannot be written), or
// CONFIG.KOR a FIFO whose writer stays idle (the start cannot read it).
TEST_F(Signals, OneSignalEndsAProgramBlockedOnItsOutputOrItsConfiguration) {
  if (kSignalsHeldBack) GTEST_SKIP() << "ThreadSanitizer holds signals back in blocked calls";
  struct Case {
    const char* program;
    Interruption plan;
    std::string output;  // what the terminal shows
  };
  std::vector<Case> cases;
  for (const char* program : {"korvplay", "korcplay"}) {
    for (int signal_number : {SIGTERM, SIGHUP}) {
      cases.push_back({program, SignalWhenBlockedIn(SYS_write, signal_number), ""});
      cases.push_back({program, SignalWhenBlockedIn(SYS_read, signal_number), ""});
    }
    // The break check is on at the start: a break, and the terminal can
    // take its "^C".
    cases.push_back({program, SignalWhenBlockedIn(SYS_read, SIGINT), "^C\r\n"});
    // Started with the alarm ignored, the end still has its time limit.
    Interruption alarm_ignored = SignalWhenBlockedIn(SYS_write, SIGTERM);
    alarm_ignored.ignored_at_start = SIGALRM;
    cases.push_back({program, alarm_ignored, ""});
  }
  const std::string config = root_ + "/bbs/CONFIG.KOR";
  for (Case& c : cases) {
    const bool on_output = c.plan.signal_when_blocked_in == SYS_write;
    SCOPED_TRACE(std::string(c.program) + (on_output ? ": output, " : ": FIFO, ") +
                 strsignal(c.plan.signal_number) +
                 (c.plan.ignored_at_start != 0 ? ", alarm ignored at start" : ""));
    c.plan.output_never_read = on_output;
    unlink(config.c_str());
    int idle_writer = -1;
    if (on_output) {
      WriteFileBytes(config, MakeConfigRecord(0));
    } else {
      ASSERT_EQ(mkfifo(config.c_str(), 0644), 0);
      idle_writer = open(config.c_str(), O_RDWR | O_NONBLOCK);
    }
    Ending ending = RunInterrupted(Options(c.program), c.plan);
    if (idle_writer >= 0) close(idle_writer);
    ExpectCleanEnd(ending, c.output, 255);
  }
}

// What must go on holding during a page: storms of signals that do not end
// it (the key then ends it as usual), a stop and a continue, and storms of
// the ending signals, which end it once with the terminal restored and
// nothing left of the program.
TEST_F(Signals, StormsStopsAndContinues) {
  struct Case {
    const char* program;
    int signal_number;
    int then_signal;
    bool page_goes_on;
  };
  std::vector<Case> cases;
  for (const char* program : {"korvplay", "korcplay"}) {
    for (int benign : {SIGWINCH, SIGCHLD, SIGURG, SIGCONT, SIGPIPE}) {
      cases.push_back({program, benign, 0, true});
    }
    cases.push_back({program, SIGSTOP, SIGCONT, true});
    cases.push_back({program, SIGTERM, 0, false});
    cases.push_back({program, SIGHUP, 0, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + ": " + strsignal(c.signal_number));
    Interruption plan = SignalWhenShown(PageStarted(c.program), c.signal_number,
                                        c.signal_number == SIGSTOP ? 1 : 2000);
    plan.then_signal = c.then_signal;
    plan.key_after_signals = c.page_goes_on;
    plan.key = "A";
    Ending ending = RunInterrupted(Options(c.program), plan);
    if (c.page_goes_on) {
      ExpectCleanEnd(
          ending, PageStarted(c.program) + MarkedLine("Abort Page : Exiting at Errorlevel 1"), 1);
    } else {
      ExpectCleanEnd(ending, PageStarted(c.program), 255);
    }
  }
}

// A key and SIGTERM at the same moment: whichever wins, the line and the
// errorlevel agree (the key's line and 1, or no line and 255).
TEST_F(Signals, AKeyAndSigtermRacingAlwaysAgree) {
  for (int run = 0; run < 30; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Interruption plan = SignalWhenShown(PageStarted("korvplay"), SIGTERM);
    plan.key_after_signals = true;
    plan.key = "A";
    Ending ending = RunInterrupted(Options("korvplay"), plan);
    const std::string keyed =
        PageStarted("korvplay") + MarkedLine("Abort Page : Exiting at Errorlevel 1");
    if (ending.exit_code == 1) {
      ExpectCleanEnd(ending, keyed, 1);
    } else {
      // A key typed after the end is echoed by the terminal, restored.
      if (ending.output == PageStarted("korvplay") + "A") ending.output.pop_back();
      ExpectCleanEnd(ending, PageStarted("korvplay"), 255);
    }
  }
}

// A storm of breaks while korcplay plays (the break check is on), spread so
// that more of them come while the program is already on its way out:
// whichever of them ends the page, "^C" shows exactly once.
TEST_F(Signals, ABreakStormEndsAPageWithOneClosingLine) {
  for (int run = 0; run < 15; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Interruption storm = SignalWhenShown(PageStarted("korcplay"), SIGINT, 2000);
    storm.signal_spacing_us = 50;
    Ending ending = RunInterrupted(Options("korcplay"), storm);
    ExpectCleanEnd(ending, PageStarted("korcplay") + "^C\r\n", 255);
  }
}

// The README and both manual pages say what the tests above find each
// signal doing: every signal named with its outcome, on one line of the
// README and in one paragraph of each manual page's source.
TEST(SignalsDocumented, TheReadmeAndTheManualPagesSayWhatEachSignalDoes) {
  struct Case {
    const char* signal_name;
    const char* outcome;  // on the same line or in the same paragraph, any letter case
  };
  const Case cases[] = {
      {"SIGINT", "255"},       {"SIGTERM", "255"}, {"SIGHUP", "255"},      {"SIGUSR1", "255"},
      {"SIGALRM", "255"},      {"SIGQUIT", "131"}, {"SIGSEGV", "128"},     {"SIGABRT", "128"},
      {"SIGPIPE", "ignored"},  {"SIGPIPE", "101"}, {"SIGSTOP", "SIGCONT"}, {"SIGWINCH", "nothing"},
      {"SIGKILL", "terminal"},
  };
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
  };
  // The README's lines; a manual page's paragraphs (from one .TP, .PP, .IP
  // or .SH to the next).
  auto pieces = [&](const std::string& text, bool paragraphs) {
    std::vector<std::string> out(1);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      const bool breaks = paragraphs ? (line.rfind(".TP", 0) == 0 || line.rfind(".PP", 0) == 0 ||
                                        line.rfind(".IP", 0) == 0 || line.rfind(".SH", 0) == 0)
                                     : true;
      if (breaks) out.emplace_back();
      out.back() += lower(line) + "\n";
      start = end + 1;
    }
    return out;
  };
  const std::string source = KOR_SOURCE_DIR;
  struct Document {
    const char* path;
    bool paragraphs;
  };
  for (const Document& document : {Document{"/README.md", false}, Document{"/man/korvplay.1", true},
                                   Document{"/man/korcplay.1", true}}) {
    const std::vector<std::string> parts =
        pieces(ReadFileBytes(source + document.path), document.paragraphs);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(document.path) + ": " + c.signal_name + " " + c.outcome);
      bool said = false;
      for (const std::string& part : parts) {
        said = said || (part.find(lower(c.signal_name)) != std::string::npos &&
                        part.find(lower(c.outcome)) != std::string::npos);
      }
      EXPECT_TRUE(said);
    }
  }
}

}  // namespace
