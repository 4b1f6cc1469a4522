// The signals that end the program, taken over from the system's defaults.
//
// The handlers only note the signal and wake the platform through a pipe;
// the console acts on it at its next call (ConsoleKeyWaiting, ConsoleReadKey,
// ConsoleWrite, DosDelayMs), where it is safe to run the break action and
// end the program with the terminal restored:
//   SIGINT            the break, while the break check is on; else ignored
//   SIGTERM, SIGHUP   the end with errorlevel 255
//   every other signal whose default would kill the program and that DOS
//   has no counterpart for (SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
//   SIGXCPU, SIGXFSZ, SIGSYS, SIGTRAP, SIGPWR, SIGSTKFLT, SIGIO, the
//   real-time signals): the same as SIGTERM
// The handler ends the process itself (terminal restored, errorlevel 255,
// no break action; for a break "^C" written only if that cannot block)
// when the platform cannot act on the signal:
//   - a second signal comes before the first was acted on (the program is
//     stuck outside the platform), or
//   - the program is inside a call that may block for ever (a write to a
//     full pipe or a stopped terminal, a read from an idle FIFO) and has
//     not come back from it 100 ms after the signal, or
//   - two seconds after the first signal the program has still not ended
//     (a watchdog alarm bounds every end, the clean one included).
// Once the program is on its way out, further breaks are ignored, so it
// shows exactly one closing line.
// SIGINT, SIGHUP, SIGQUIT and the signals without a DOS counterpart stay
// ignored when the program was started with them ignored (nohup, a
// background job). SIGPIPE is ignored, so a closed output makes the write
// fail instead of killing the program. The crash signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGQUIT) restore the terminal and then take
// their previous course: by default they end the process with no closing
// line, and the shell shows 128 + the signal's number (131 for SIGQUIT).
#pragma once

// Installs the handlers and the wake-up pipe; later calls do nothing.
void ProcessSignalsInstall();

// The read end of the wake-up pipe (-1 before installation): include it in
// every wait so a signal ends the wait at once.
int ProcessSignalsWakeFd();

// The signal waiting to be acted on, or 0; it is taken and the wake-up pipe
// emptied.
int ProcessSignalsTakePending();

// Whether SIGINT is wanted (the break check is on) or ignored.
void ProcessSignalsWantInterrupt(bool wanted);

// The program begins its end: at a break, before its "^C"; else at the
// exit, after its closing line. Returns only while no handler is ending the
// process; from then on the handlers leave the end to the program, bounded
// by the watchdog.
void ProcessSignalsBeginEnd();

// Brackets a system call that may block for ever. Begin answers false when
// a signal is already waiting (act on it instead of blocking); between the
// two, a signal ends the process from its handler unless the call returns
// within 100 ms.
bool ProcessSignalsBeginBlockingCall();
void ProcessSignalsEndBlockingCall();
