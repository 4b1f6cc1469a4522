// The program's idle wait on Linux: what ends the key-waiting test's idle
// period. Everything the players' polling loops look at wakes it at once: a
// key (standard input), a signal (the wake-up pipe), a driver's status (the
// driver event here, written from the audio thread). The only other thing
// they test is the page deadline, which moves with the day tick counter:
// when the program read the counter only for deadlines, the wait ends just
// after the earliest of them has passed, else just after the counter's
// next change. A page that plays thus wakes for its sound, not 18 times a
// second. The hosted drivers' waits (opening a sound device) are made
// blocking calls here, which a signal that ends the program cuts short.
#include <stdint.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "platform/driver_host.h"
#include "platform/linux/console_internal.h"
#include "platform/linux/linux_bios.h"
#include "platform/linux/process_signals.h"

namespace {

int DriverEventFd = -1;

void OnDriverStatusChange() {
  if (DriverEventFd < 0) return;
  const uint64_t one = 1;
  (void)!write(DriverEventFd, &one, sizeof one);
}

}  // namespace

void IdleWaitStart() {
  if (DriverEventFd < 0) DriverEventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  SetDriverStatusChangeListener(OnDriverStatusChange);
  SetDriverWaitListeners(ProcessSignalsBeginBlockingCall, ProcessSignalsEndBlockingCall);
}

int64_t IdleWaitNs() {
  constexpr int64_t kPastTheTickNs = 200 * 1000;
  return NanosecondsToAwaitedTick() + kPastTheTickNs;
}

int IdleWaitDriverFd() {
  return DriverEventFd;
}

void IdleWaitDrainDriverEvents() {
  uint64_t count;
  if (DriverEventFd >= 0) (void)!read(DriverEventFd, &count, sizeof count);
}

int WaitForAny(pollfd* fds, nfds_t count, int64_t timeout_ns) {
  if (timeout_ns < 0) return ppoll(fds, count, nullptr, nullptr);
  const timespec timeout = {static_cast<time_t>(timeout_ns / 1000000000LL),
                            static_cast<long>(timeout_ns % 1000000000LL)};
  return ppoll(fds, count, &timeout, nullptr);
}
