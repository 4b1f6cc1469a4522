// The console against a real pseudo-terminal and real pipes: the terminal
// is taken over while the program runs and found as it was after every way
// the program can end; the break, the signals, keys and the end of input.
//
// Each case runs the console in a child process whose standard input and
// output are the pty's slave side; the parent types on the master side,
// sends signals, and compares the slave's settings before and after.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/dos_services.h"
#include "tests/support/process_runner.h"

namespace {

const char kReady[] = "<ready>";
constexpr int kWaitLimitMs = 5000;

// --- What the child runs ---------------------------------------------------------

void Ready() {
  if (!ConsoleWrite(kReady, sizeof(kReady) - 1)) _exit(95);
}

void MarkBreakAction() {
  (void)!write(STDOUT_FILENO, "[action]", 8);
}

// Ends with the first key read as the errorlevel.
void EndWithFirstKey() {
  for (int i = 0; i < 20000; ++i) {
    if (ConsoleKeyWaiting()) DosExit(ConsoleReadKey());
  }
  DosExit(99);
}

void StartWithBreakAction() {
  ConsoleStart();
  ConsoleSetBreakAction(MarkBreakAction);
}

void BreakOnChild() {
  StartWithBreakAction();
  Ready();
  EndWithFirstKey();
}

void BreakOffChild() {
  StartWithBreakAction();
  ConsoleSetBreakCheck(false);
  Ready();
  EndWithFirstKey();
}

// --- Running it on a pty ------------------------------------------------------------

struct PtyRun {
  int exit_code = -1;  // -1 when a signal ended it
  int term_signal = 0;
  bool timed_out = false;
  bool taken_over = false;  // line editing, echo and signal keys off while running
  bool restored = false;    // the settings after the end equal those before
  std::string output;       // what the child showed after its ready mark
};

// Reads what the master side has, for at most timeout_ms.
void ReadAvailable(int master, std::string* seen, int timeout_ms) {
  pollfd wait = {master, POLLIN, 0};
  if (poll(&wait, 1, timeout_ms) <= 0) return;
  char bytes[256];
  ssize_t got = read(master, bytes, sizeof(bytes));
  if (got > 0) seen->append(bytes, static_cast<size_t>(got));
}

bool WaitForOutput(int master, std::string* seen, const std::string& wanted) {
  for (int waited = 0; seen->find(wanted) == std::string::npos; waited += 10) {
    if (waited >= kWaitLimitMs) return false;
    ReadAvailable(master, seen, 10);
  }
  return true;
}

void Type(int master, const std::string& bytes) {
  ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

using PtyDriver = std::function<void(int master, pid_t child, std::string* seen)>;

PtyRun RunOnPty(void (*child_body)(), const PtyDriver& drive) {
  PtyRun run;
  int master = -1;
  int slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // No output processing, so the bytes shown are the bytes written.
  termios before;
  tcgetattr(slave, &before);
  before.c_oflag &= ~OPOST;
  tcsetattr(slave, TCSANOW, &before);
  tcgetattr(slave, &before);

  pid_t child = fork();
  if (child == 0) {
    close(master);
    if (login_tty(slave) != 0) _exit(98);
    child_body();
    _exit(97);
  }
  EXPECT_GT(child, 0);
  std::string seen;
  if (WaitForOutput(master, &seen, kReady)) {
    termios during;
    tcgetattr(slave, &during);
    run.taken_over = (during.c_lflag & (ICANON | ECHO | ISIG)) == 0;
    drive(master, child, &seen);
  }
  int status = 0;
  pid_t ended = 0;
  for (int waited = 0; ended == 0 && waited < kWaitLimitMs; waited += 5) {
    ReadAvailable(master, &seen, 5);
    ended = waitpid(child, &status, WNOHANG);
  }
  if (ended == 0) {
    run.timed_out = true;
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ReadAvailable(master, &seen, 0);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.term_signal = WTERMSIG(status);
  termios after;
  tcgetattr(slave, &after);
  run.restored = SameTerminalSettings(before, after);
  size_t ready_at = seen.find(kReady);
  if (ready_at != std::string::npos) run.output = seen.substr(ready_at + sizeof(kReady) - 1);
  close(master);
  close(slave);
  return run;
}

void ExpectTakenOverAndRestored(const PtyRun& run) {
  EXPECT_FALSE(run.timed_out);
  EXPECT_TRUE(run.taken_over);
  EXPECT_TRUE(run.restored);
}

// --- The ways a program ends ---------------------------------------------------------

TEST(ConsoleTerminalTest, DosExitRestoresTheTerminal) {
  PtyRun run = RunOnPty(
      [] {
        ConsoleStart();
        Ready();
        ConsoleReadKey();  // the parent has looked at the terminal
        DosExit(7);
      },
      [](int master, pid_t, std::string*) { Type(master, "g"); });
  ExpectTakenOverAndRestored(run);
  EXPECT_EQ(run.exit_code, 7);
  EXPECT_EQ(run.output, "");
}

TEST(ConsoleTerminalTest, LeavingMainRestoresTheTerminal) {
  PtyRun run = RunOnPty(
      [] {
        ConsoleStart();
        Ready();
        ConsoleReadKey();  // the parent has looked at the terminal
        exit(5);
      },
      [](int master, pid_t, std::string*) { Type(master, "g"); });
  ExpectTakenOverAndRestored(run);
  EXPECT_EQ(run.exit_code, 5);
}

TEST(ConsoleTerminalTest, CtrlCByteWithBreakCheckOnIsTheBreak) {
  PtyRun run =
      RunOnPty(BreakOnChild, [](int master, pid_t, std::string*) { Type(master, "\x03"); });
  ExpectTakenOverAndRestored(run);
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.output, "^C\r\n[action]");
}

TEST(ConsoleTerminalTest, CtrlCByteWithBreakCheckOffIsAnOrdinaryKey) {
  PtyRun run =
      RunOnPty(BreakOffChild, [](int master, pid_t, std::string*) { Type(master, "\x03"); });
  ExpectTakenOverAndRestored(run);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.output, "");
}

TEST(ConsoleTerminalTest, InterruptSignalWithBreakCheckOnIsTheBreak) {
  PtyRun run = RunOnPty(BreakOnChild, [](int, pid_t child, std::string*) { kill(child, SIGINT); });
  ExpectTakenOverAndRestored(run);
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.output, "^C\r\n[action]");
}

// The signal is pending in the child before the key is typed, so the child
// meets it first.
TEST(ConsoleTerminalTest, InterruptSignalWithBreakCheckOffIsIgnored) {
  PtyRun run = RunOnPty(BreakOffChild, [](int master, pid_t child, std::string*) {
    kill(child, SIGINT);
    Type(master, "x");
  });
  ExpectTakenOverAndRestored(run);
  EXPECT_EQ(run.exit_code, 'x');
  EXPECT_EQ(run.output, "");
}

TEST(ConsoleTerminalTest, TerminateSignalEndsWith255) {
  for (void (*body)() : {BreakOnChild, BreakOffChild}) {
    PtyRun run = RunOnPty(body, [](int, pid_t child, std::string*) { kill(child, SIGTERM); });
    ExpectTakenOverAndRestored(run);
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.output, "[action]");  // the break action, no "^C"
  }
}

TEST(ConsoleTerminalTest, HangUpEndsAWaitAtOnceWith255) {
  PtyRun run = RunOnPty(
      [] {
        StartWithBreakAction();
        Ready();
        DosDelayMs(60000);  // far beyond the test's wait limit
        DosExit(96);
      },
      [](int, pid_t child, std::string*) { kill(child, SIGHUP); });
  ExpectTakenOverAndRestored(run);
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.output, "[action]");
}

// Never calls the platform again after its ready mark.
void StuckOutsideThePlatformChild() {
  ConsoleStart();
  Ready();
  timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  do {
    clock_gettime(CLOCK_MONOTONIC, &now);
  } while (now.tv_sec - start.tv_sec < 10);
  _exit(96);
}

// A program stuck outside the platform never acts on the first signal; the
// second one ends it from the handler.
TEST(ConsoleTerminalTest, SecondSignalEndsAStuckProgram) {
  PtyRun run = RunOnPty(StuckOutsideThePlatformChild, [](int, pid_t child, std::string*) {
    kill(child, SIGTERM);
    kill(child, SIGHUP);
  });
  ExpectTakenOverAndRestored(run);
  EXPECT_EQ(run.exit_code, 255);
}

// Stuck outside the platform after one signal: the watchdog ends it.
TEST(ConsoleTerminalTest, OneSignalEndsAProgramStuckOutsideThePlatform) {
  PtyRun run = RunOnPty(StuckOutsideThePlatformChild,
                        [](int, pid_t child, std::string*) { kill(child, SIGTERM); });
  ExpectTakenOverAndRestored(run);
  EXPECT_EQ(run.exit_code, 255);
}

// Signals DOS has no counterpart for end the program as SIGTERM does,
// never by their default, which would leave the terminal raw.
TEST(ConsoleTerminalTest, SignalsWithoutADosCounterpartEndWith255) {
  const int signals[] = {SIGUSR1,   SIGUSR2, SIGALRM,  SIGVTALRM,    SIGPROF,
                         SIGXCPU,   SIGXFSZ, SIGSYS,   SIGTRAP,      SIGPWR,
                         SIGSTKFLT, SIGIO,   SIGRTMIN, SIGRTMIN + 3, SIGRTMAX};
  for (int signal_number : signals) {
    PtyRun run = RunOnPty(BreakOnChild, [signal_number](int, pid_t child, std::string*) {
      kill(child, signal_number);
    });
    ExpectTakenOverAndRestored(run);
    EXPECT_EQ(run.term_signal, 0) << strsignal(signal_number);
    EXPECT_EQ(run.exit_code, 255) << strsignal(signal_number);
    EXPECT_EQ(run.output, "[action]") << strsignal(signal_number);
  }
}

// A storm of breaks: whichever of them ends the program, "^C" shows once.
TEST(ConsoleTerminalTest, ABreakStormShowsOneClosingLine) {
  for (int run_number = 0; run_number < 10; ++run_number) {
    PtyRun run = RunOnPty(BreakOnChild, [](int, pid_t child, std::string*) {
      for (int i = 0; i < 5000 && kill(child, SIGINT) == 0; ++i) {
      }
    });
    ExpectTakenOverAndRestored(run);
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_TRUE(run.output == "^C\r\n" || run.output == "^C\r\n[action]") << run.output;
  }
}

// Standard output a pipe that nobody reads: the write blocks for ever. One
// ending signal still ends the program at once; "^C" cannot be written
// without blocking and is dropped.
void BlockedOnAFullPipeChild() {
  StartWithBreakAction();
  Ready();
  int full[2];
  if (pipe(full) != 0) _exit(94);
  fcntl(full[1], F_SETFL, O_NONBLOCK);
  const char block[4096] = {};
  while (write(full[1], block, sizeof(block)) > 0) {
  }
  fcntl(full[1], F_SETFL, 0);
  dup2(full[1], STDOUT_FILENO);
  ConsoleWrite("x", 1);
  _exit(93);
}

TEST(ConsoleTerminalTest, OneSignalEndsAWriteThatBlocksForEver) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGUSR1}) {
    PtyRun run = RunOnPty(BlockedOnAFullPipeChild, [signal_number](int, pid_t child, std::string*) {
      ASSERT_TRUE(WaitUntilBlockedInCall(child, SYS_write));
      kill(child, signal_number);
    });
    ExpectTakenOverAndRestored(run);
    EXPECT_EQ(run.exit_code, 255) << strsignal(signal_number);
  }
}

// The same when the terminal itself is stopped (as by XOFF on a real line).
TEST(ConsoleTerminalTest, OneSignalEndsAWriteToAStoppedTerminal) {
  PtyRun run = RunOnPty(
      [] {
        StartWithBreakAction();
        Ready();
        tcflow(STDOUT_FILENO, TCOOFF);  // as XOFF from the line does
        static char screenful[60000];
        memset(screenful, 'x', sizeof(screenful));
        ConsoleWrite(screenful, sizeof(screenful));
        _exit(93);
      },
      [](int, pid_t child, std::string*) {
        ASSERT_TRUE(WaitUntilBlockedInCall(child, SYS_write));
        kill(child, SIGTERM);
      });
  ExpectTakenOverAndRestored(run);
  EXPECT_EQ(run.exit_code, 255);
}

TEST(ConsoleTerminalTest, CrashRestoresTheTerminal) {
  PtyRun run = RunOnPty(
      [] {
        ConsoleStart();
        Ready();
        ConsoleReadKey();  // the parent has looked at the terminal
        abort();
      },
      [](int master, pid_t, std::string*) { Type(master, "g"); });
  ExpectTakenOverAndRestored(run);
  EXPECT_EQ(run.term_signal, SIGABRT);
}

// --- Keys from the terminal -------------------------------------------------------------

void ShowKeysUntilQ() {
  ConsoleStart();
  Ready();
  for (int i = 0; i < 20000; ++i) {
    if (!ConsoleKeyWaiting()) continue;
    uint8_t key = ConsoleReadKey();
    char shown[8];
    snprintf(shown, sizeof(shown), "%02X ", key);
    ConsoleWrite(shown, 3);
    if (key == 'q') DosExit(0);
  }
  DosExit(99);
}

// The Up arrow arrives as 0, 48h, never as the letter A; a lone ESC becomes
// the key ESC by itself (the test waits for it before typing on).
TEST(ConsoleTerminalTest, EscapeSequencesAndTheLoneEscape) {
  PtyRun run = RunOnPty(ShowKeysUntilQ, [](int master, pid_t, std::string* seen) {
    Type(master, "\x1b[A");
    ASSERT_TRUE(WaitForOutput(master, seen, "00 48 "));
    Type(master, "\x1b");
    ASSERT_TRUE(WaitForOutput(master, seen, "1B "));
    Type(master, "\r\x1bOPq");
  });
  ExpectTakenOverAndRestored(run);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "00 48 1B 0D 00 3B 71 ");
}

// A laggy remote console splits a key: the final byte of a cursor or
// function key comes 100 ms after its introducer. The key still arrives
// whole, never as the letter that ends it (A would abort a page, S stop
// paging).
TEST(ConsoleTerminalTest, AFinalByteThatComesLateStillEndsItsSequence) {
  PtyRun run = RunOnPty(ShowKeysUntilQ, [](int master, pid_t, std::string* seen) {
    const struct {
      const char* introducer;
      const char* final_byte;
      const char* shown;
    } splits[] = {
        {"\x1b[", "A", "00 48 "},
        {"\x1bO", "S", "00 3E "},
        {"\x1b[1;5", "A", "00 48 "},
    };
    for (const auto& split : splits) {
      Type(master, split.introducer);
      usleep(100 * 1000);  // the lag of the line, not a wait for the program
      Type(master, split.final_byte);
      seen->clear();
      ASSERT_TRUE(WaitForOutput(master, seen, split.shown)) << *seen;
    }
    Type(master, "q");
  });
  ExpectTakenOverAndRestored(run);
  EXPECT_EQ(run.exit_code, 0);
}

// --- Pipes ---------------------------------------------------------------------------------

struct PipeRun {
  int exit_code = -1;
  int term_signal = 0;
  std::string output;
};

// Runs child_body with standard input reading input (then its end) and
// standard output a pipe; close_output closes the pipe's reading end
// before the child writes.
PipeRun RunWithPipes(void (*child_body)(), const std::string& input, bool close_output) {
  PipeRun run;
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  if (close_output) close(out[0]);
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    close(out[1]);
    if (!close_output) close(out[0]);
    child_body();
    _exit(97);
  }
  close(in[0]);
  close(out[1]);
  if (!close_output) {
    char bytes[256];
    ssize_t got;
    while ((got = read(out[0], bytes, sizeof(bytes))) > 0) run.output.append(bytes, got);
    close(out[0]);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.term_signal = WTERMSIG(status);
  return run;
}

void WriteKey(uint8_t key) {
  char shown[8];
  snprintf(shown, sizeof(shown), "%02X ", key);
  ConsoleWrite(shown, 3);
}

// Piped bytes are the keys; at their end a trailing ESC is the key ESC, no
// key is waiting any more and a read answers Ctrl-Z instead of waiting.
TEST(ConsolePipeTest, PipedBytesAreKeysUntilTheirEnd) {
  PipeRun run = RunWithPipes(
      [] {
        ConsoleStart();
        while (ConsoleKeyWaiting()) WriteKey(ConsoleReadKey());
        ConsoleWrite("| ", 2);
        if (!ConsoleKeyWaiting() && !ConsoleKeyWaiting()) WriteKey(ConsoleReadKey());
        DosExit(0);
      },
      "\x1b[Aq\x1b", false);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "00 48 71 1B | 1A ");
}

TEST(ConsolePipeTest, WriteToAClosedOutputFailsWithoutASignal) {
  PipeRun run = RunWithPipes(
      [] {
        ConsoleStart();
        _exit(ConsoleWrite("x", 1) ? 1 : 2);
      },
      "", true);
  EXPECT_EQ(run.term_signal, 0);
  EXPECT_EQ(run.exit_code, 2);
}

}  // namespace
