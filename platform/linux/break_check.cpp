// The break check of the Linux console: whether Ctrl-C breaks, what runs at
// a break, and the end that a break or an ending signal brings. It is the
// console's lowest piece: the terminal, the keyboard and the rest of the
// platform call it, and it calls none of them; the "^C" line goes out
// through the writer ConsoleStart hands it.
#include <signal.h>

#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/linux/console_internal.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/process_signals.h"

namespace {

struct BreakState {
  bool break_check = true;
  void (*break_action)() = nullptr;
  bool ending = false;  // the program is on its way out
  bool (*echo)(const char* bytes, size_t count) = nullptr;
};
BreakState Break;

}  // namespace

void BreakCheckStart(bool (*echo)(const char* bytes, size_t count)) {
  Break.echo = echo;
  Break.break_check = true;
  ProcessSignalsWantInterrupt(true);
}

bool ConsoleBreakCheckIsOn() {
  return Break.break_check;
}

void ConsoleEndWithBreak(bool show_break) {
  ProcessSignalsBeginEnd();
  Break.ending = true;
  if (show_break && Break.echo != nullptr) Break.echo("^C\r\n", 4);
  if (Break.break_action != nullptr) Break.break_action();
  DosExit(255);
}

void ConsoleActOnSignals() {
  const int signal_number = ProcessSignalsTakePending();
  if (signal_number == 0 || Break.ending) return;
  // The handlers note SIGINT only while the break check is on, so a noted
  // one is a break even when the check has been switched off since.
  ConsoleEndWithBreak(signal_number == SIGINT);
}

void ConsoleSetBreakCheck(bool on) {
  ConsoleActOnSignals();  // a break seen while it was on still counts
  Break.break_check = on;
  ProcessSignalsWantInterrupt(on);
}

void ConsoleSetBreakAction(void (*action)()) {
  Break.break_action = action;
}
