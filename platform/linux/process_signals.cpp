#include "platform/linux/process_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>

#include "platform/linux/linux_console.h"

namespace {

// Who ends the process: nobody yet, the program (it is printing its
// closing line or on its way to the exit), or a signal handler.
enum : int { kEndNotBegun = 0, kEndByProgram = 1, kEndByHandler = 2 };

// How long an end that a signal started may take before the handler ends
// the process itself: the program's own end, and a program blocked in a
// call that may never return (which gets a moment to come back, in case
// the call was just completing).
constexpr long kWatchdogMs = 2000;
constexpr long kBlockedCallGraceMs = 100;

// Shared between the program and handlers that may run on any thread, so
// every access is sequentially consistent: the handler notes the signal and
// then looks whether the program blocks, the program says it blocks and
// then looks for a noted signal, so at least one of them sees the other.
std::atomic<int> PendingSignal{0};
std::atomic<int> EndOwner{kEndNotBegun};
std::atomic<int> InBlockingCall{0};
volatile sig_atomic_t InterruptWanted = 1;
volatile sig_atomic_t WatchdogArmed = 0;
volatile sig_atomic_t WatchdogMs = 0;
// SIGALRM is the watchdog's own, so its handler is installed even when the
// program was started with it ignored; such an alarm from outside is then
// still ignored.
volatile sig_atomic_t AlarmStartedIgnored = 0;
int WakePipe[2] = {-1, -1};
bool Installed = false;

// The signals DOS has no counterpart for that would otherwise kill the
// program; each ends it as SIGTERM does. The real-time signals are added
// at installation (their numbers are only known at run time).
const int kForeignSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,   SIGXCPU,
                               SIGXFSZ, SIGSYS,  SIGTRAP, SIGPWR,    SIGSTKFLT, SIGIO};
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
struct sigaction PreviousCrashActions[sizeof(kCrashSignals) / sizeof(kCrashSignals[0])];

// The console's output may be a full pipe or a stopped terminal: the line
// is offered once without waiting and dropped when it does not fit.
void WriteWithoutBlocking(const char* bytes, size_t count) {
  const int output = TerminalLineFd();
  const int flags = fcntl(output, F_GETFL);
  if (flags < 0) return;
  const bool was_blocking = (flags & O_NONBLOCK) == 0;
  if (was_blocking && fcntl(output, F_SETFL, flags | O_NONBLOCK) != 0) return;
  (void)!write(output, bytes, count);
  if (was_blocking) fcntl(output, F_SETFL, flags);
}

[[noreturn]] void EndFromHandler(bool show_break) {
  if (show_break) WriteWithoutBlocking("^C\r\n", 4);
  ConsoleRestoreTerminal();
  _exit(255);
}

// Starts (or brings forward, never back) the alarm that ends the process.
// setitimer is the system call that alarm() itself makes.
void ArmWatchdog(long ms) {
  if (WatchdogArmed && WatchdogMs <= ms) return;
  WatchdogArmed = 1;
  WatchdogMs = ms;
  struct itimerval in = {};
  in.it_value.tv_sec = ms / 1000;
  in.it_value.tv_usec = (ms % 1000) * 1000;
  setitimer(ITIMER_REAL, &in, nullptr);
}

// The watchdog's alarm: the program did not end in time. A break it never
// took shows its "^C" (if that cannot block); once the program has begun
// its end, its closing line is its own.
[[noreturn]] void EndOverdue() {
  int nobody = kEndNotBegun;
  const bool untaken_break =
      EndOwner.compare_exchange_strong(nobody, kEndByHandler) && PendingSignal.load() == SIGINT;
  EndFromHandler(untaken_break);
}

void OnEndingSignal(int signal_number) {
  const int saved_errno = errno;
  if (signal_number == SIGINT && !InterruptWanted) return;
  if (signal_number == SIGALRM && WatchdogArmed) EndOverdue();
  if (signal_number == SIGALRM && AlarmStartedIgnored) {
    errno = saved_errno;
    return;
  }
  int earlier = 0;
  const bool first = PendingSignal.compare_exchange_strong(earlier, signal_number);
  const bool blocked = InBlockingCall.load() != 0;
  if (EndOwner.load() == kEndByProgram) {
    // The program is on its way out and will show its own closing line.
    ArmWatchdog(blocked ? kBlockedCallGraceMs : kWatchdogMs);
    errno = saved_errno;
    return;
  }
  if (!first) {
    // The first was never acted on: the program is stuck outside the
    // platform.
    int nobody = kEndNotBegun;
    if (EndOwner.compare_exchange_strong(nobody, kEndByHandler)) {
      EndFromHandler(signal_number == SIGINT || earlier == SIGINT);
    }
    errno = saved_errno;  // the program took the end over meanwhile
    return;
  }
  if (WakePipe[1] >= 0) (void)!write(WakePipe[1], "!", 1);
  ArmWatchdog(blocked ? kBlockedCallGraceMs : kWatchdogMs);
  errno = saved_errno;
}

void OnCrashSignal(int signal_number) {
  ConsoleRestoreTerminal();
  for (size_t i = 0; i < sizeof(kCrashSignals) / sizeof(kCrashSignals[0]); ++i) {
    if (kCrashSignals[i] == signal_number)
      sigaction(signal_number, &PreviousCrashActions[i], nullptr);
  }
  raise(signal_number);  // taken when the handler returns (SA_NODEFER not needed)
}

bool StartedIgnored(int signal_number) {
  struct sigaction current;
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void AddEndingSignals(sigset_t* set) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(set, signal_number);
  for (int signal_number : kForeignSignals) sigaddset(set, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(set, signal_number);
  }
}

}  // namespace

void ProcessSignalsInstall() {
  if (Installed) return;
  Installed = true;
  if (pipe2(WakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    WakePipe[0] = WakePipe[1] = -1;
  }
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  AddEndingSignals(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnEndingSignal;
  sigset_t ending;
  sigemptyset(&ending);
  AddEndingSignals(&ending);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&ending, signal_number) != 1) continue;
    if (signal_number != SIGTERM && StartedIgnored(signal_number)) {
      if (signal_number != SIGALRM) continue;
      AlarmStartedIgnored = 1;
    }
    sigaction(signal_number, &action, nullptr);
  }
  struct sigaction crash = {};
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESTART;
  crash.sa_handler = OnCrashSignal;
  for (size_t i = 0; i < sizeof(kCrashSignals) / sizeof(kCrashSignals[0]); ++i) {
    // A shell starts a background job of a script with SIGQUIT ignored; it
    // stays so, rather than restore the terminal under a page that goes on.
    if (kCrashSignals[i] == SIGQUIT && StartedIgnored(SIGQUIT)) continue;
    sigaction(kCrashSignals[i], &crash, &PreviousCrashActions[i]);
  }
  signal(SIGPIPE, SIG_IGN);
}

int ProcessSignalsWakeFd() {
  return WakePipe[0];
}

int ProcessSignalsTakePending() {
  // Called in every pass of a polling loop: the wake pipe is drained only
  // when a signal came, so a quiet pass costs no system call here.
  if (PendingSignal.load() == 0) return 0;
  if (WakePipe[0] >= 0) {
    char drained[64];
    while (read(WakePipe[0], drained, sizeof(drained)) > 0) {
    }
  }
  return PendingSignal.exchange(0);
}

void ProcessSignalsWantInterrupt(bool wanted) {
  InterruptWanted = wanted ? 1 : 0;
}

void ProcessSignalsBeginEnd() {
  int nobody = kEndNotBegun;
  if (EndOwner.compare_exchange_strong(nobody, kEndByProgram) || nobody == kEndByProgram) {
    return;
  }
  for (;;) pause();  // a handler is ending the process this very moment
}

bool ProcessSignalsBeginBlockingCall() {
  InBlockingCall.store(1);
  if (PendingSignal.load() != 0 && EndOwner.load() != kEndByProgram) {
    InBlockingCall.store(0);
    return false;
  }
  return true;
}

void ProcessSignalsEndBlockingCall() {
  InBlockingCall.store(0);
}
