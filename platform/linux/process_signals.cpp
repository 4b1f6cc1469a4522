#include "platform/linux/process_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/linux/linux_console.h"

namespace {

volatile sig_atomic_t g_pending_signal = 0;
volatile sig_atomic_t g_interrupt_wanted = 1;
int g_wake_pipe[2] = {-1, -1};
bool g_installed = false;

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
struct sigaction g_previous_crash_actions[sizeof(kCrashSignals) / sizeof(kCrashSignals[0])];

void OnEndingSignal(int signal_number) {
  const int saved_errno = errno;
  if (signal_number == SIGINT && !g_interrupt_wanted) return;
  if (g_pending_signal != 0) {
    if (signal_number == SIGINT) (void)!write(STDOUT_FILENO, "^C\r\n", 4);
    ConsoleRestoreTerminal();
    _exit(255);
  }
  g_pending_signal = signal_number;
  if (g_wake_pipe[1] >= 0) (void)!write(g_wake_pipe[1], "!", 1);
  errno = saved_errno;
}

void OnCrashSignal(int signal_number) {
  ConsoleRestoreTerminal();
  for (size_t i = 0; i < sizeof(kCrashSignals) / sizeof(kCrashSignals[0]); ++i) {
    if (kCrashSignals[i] == signal_number)
      sigaction(signal_number, &g_previous_crash_actions[i], nullptr);
  }
  raise(signal_number);  // taken when the handler returns (SA_NODEFER not needed)
}

bool StartedIgnored(int signal_number) {
  struct sigaction current;
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void ProcessSignalsInstall() {
  if (g_installed) return;
  g_installed = true;
  if (pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  for (int signal_number : kEndingSignals) sigaddset(&action.sa_mask, signal_number);
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnEndingSignal;
  for (int signal_number : kEndingSignals) {
    if (signal_number != SIGTERM && StartedIgnored(signal_number)) continue;
    sigaction(signal_number, &action, nullptr);
  }
  struct sigaction crash = {};
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESTART;
  crash.sa_handler = OnCrashSignal;
  for (size_t i = 0; i < sizeof(kCrashSignals) / sizeof(kCrashSignals[0]); ++i) {
    sigaction(kCrashSignals[i], &crash, &g_previous_crash_actions[i]);
  }
  signal(SIGPIPE, SIG_IGN);
}

int ProcessSignalsWakeFd() {
  return g_wake_pipe[0];
}

int ProcessSignalsTakePending() {
  // Called in every pass of a polling loop: the wake pipe is drained only
  // when a signal came, so a quiet pass costs no system call here.
  if (g_pending_signal == 0) return 0;
  if (g_wake_pipe[0] >= 0) {
    char drained[64];
    while (read(g_wake_pipe[0], drained, sizeof(drained)) > 0) {
    }
  }
  const int signal_number = g_pending_signal;
  g_pending_signal = 0;
  return signal_number;
}

void ProcessSignalsWantInterrupt(bool wanted) {
  g_interrupt_wanted = wanted ? 1 : 0;
}
