// The signals that end the program, taken over from the system's defaults.
//
// The handlers only note the signal and wake the platform through a pipe;
// the console acts on it at its next call (ConsoleKeyWaiting, ConsoleReadKey,
// ConsoleWrite, DosDelayMs), where it is safe to run the break action and
// end the program with the terminal restored:
//   SIGINT            the break, while the break check is on; else ignored
//   SIGTERM, SIGHUP   the end with errorlevel 255
// A second ending signal that comes before the first was acted on (the
// program is stuck outside the platform) ends the process from the handler
// itself: terminal restored, errorlevel 255, no break action.
// SIGINT and SIGHUP stay ignored when the program was started with them
// ignored (nohup, a background job). SIGPIPE is ignored, so a closed output
// makes the write fail instead of killing the program. The crash signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT) restore the terminal
// and then take their previous course.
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
