// The pieces of the Linux console and what they ask of each other (the
// rest of the Linux platform sees the console through linux_console.h):
// console.cpp starts the others; break_check.cpp holds the break check and
// the end a break brings; terminal.cpp owns the terminal (taking it over
// and giving it back) and the output; keyboard.cpp reads standard input
// through the key decoder; idle_wait.cpp knows what wakes a polling program
// (a key, a signal, a driver's status, the next day tick). Calls run one
// way: console over keyboard and terminal, those over break_check.
#pragma once

#include <poll.h>
#include <stddef.h>
#include <stdint.h>

// --- break_check.cpp -----------------------------------------------------------
// The break check on, and the writer of the "^C" line a break shows.
void BreakCheckStart(bool (*echo)(const char* bytes, size_t count));
bool ConsoleBreakCheckIsOn();
// Ends the program for a break or a signal: "^C" first when show_break, the
// break action, errorlevel 255.
[[noreturn]] void ConsoleEndWithBreak(bool show_break);

// --- terminal.cpp --------------------------------------------------------------
// The text-mode state back at its start values and the marker's form chosen
// for the locale.
void TerminalStart();
// Switches a terminal on standard input to one key a byte; put back by
// ConsoleRestoreTerminal on every way the program ends.
void TerminalTakeOver();
// Every byte of count to standard output; false when it is closed or broken.
bool TerminalWriteAll(const char* bytes, size_t count);

// --- keyboard.cpp --------------------------------------------------------------
void KeyboardStart();

// --- idle_wait.cpp -------------------------------------------------------------
void IdleWaitStart();
// How long the key-waiting test idles when no key waits: until just after
// the day tick counter's next change.
int64_t IdleWaitNs();
// The descriptor a hosted driver's status change makes readable, and
// emptying it.
int IdleWaitDriverFd();
void IdleWaitDrainDriverEvents();
// poll() with a timeout in nanoseconds (-1: until something happens).
int WaitForAny(pollfd* fds, nfds_t count, int64_t timeout_ns);
