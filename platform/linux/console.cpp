// The console on Linux: its start and the break check. The terminal and the
// output (terminal.cpp), the keyboard (keyboard.cpp) and the program's idle
// wait (idle_wait.cpp) are pieces of their own (console_parts.h).
#include "platform/console.h"

#include <signal.h>

#include "platform/dos_services.h"
#include "platform/linux/console_internal.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/process_signals.h"

namespace {

struct BreakState {
  bool break_check = true;
  void (*break_action)() = nullptr;
  bool ending = false;  // the program is on its way out
};
BreakState g_break;

}  // namespace

bool ConsoleBreakCheckIsOn() {
  return g_break.break_check;
}

void ConsoleEndWithBreak(bool show_break) {
  ProcessSignalsBeginEnd();
  g_break.ending = true;
  if (show_break) TerminalWriteAll("^C\r\n", 4);
  if (g_break.break_action != nullptr) g_break.break_action();
  DosExit(255);
}

void ConsoleActOnSignals() {
  const int signal_number = ProcessSignalsTakePending();
  if (signal_number == 0 || g_break.ending) return;
  // The handlers note SIGINT only while the break check is on, so a noted
  // one is a break even when the check has been switched off since.
  ConsoleEndWithBreak(signal_number == SIGINT);
}

void ConsoleStart() {
  ProcessSignalsInstall();
  TerminalStart();
  g_break.break_check = true;
  ProcessSignalsWantInterrupt(true);
  KeyboardStart();
  IdleWaitStart();
  TerminalTakeOver();
}

void ConsoleSetBreakCheck(bool on) {
  ConsoleActOnSignals();  // a break seen while it was on still counts
  g_break.break_check = on;
  ProcessSignalsWantInterrupt(on);
}

void ConsoleSetBreakAction(void (*action)()) {
  g_break.break_action = action;
}
