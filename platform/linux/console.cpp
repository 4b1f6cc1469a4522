// The console on Linux: its start, which starts its pieces in order. The
// break check (break_check.cpp), the terminal and the output
// (terminal.cpp), the keyboard (keyboard.cpp) and the program's idle wait
// (idle_wait.cpp) are pieces of their own (console_internal.h); this file
// stands above them all and nothing calls back into it.
#include "platform/console.h"

#include "platform/linux/console_internal.h"
#include "platform/linux/process_signals.h"

void ConsoleStart() {
  ProcessSignalsInstall();
  TerminalStart();
  BreakCheckStart(TerminalWriteAll);
  KeyboardStart();
  IdleWaitStart();
  TerminalTakeOver();
}
