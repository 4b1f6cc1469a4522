// The voice player's program flow: the main body with its playback loop of
// alternating buffers, the sysop's keys and the page time limit.
#pragma once

#include <stdint.h>

#include "core/tick_timer.h"

// The page time, started once just before the first output.
extern TickDeadline PageDeadline;

// The main body; every path ends the program.
[[noreturn]] void PlayVocPage();
// Acts on at most one waiting key; returns only when no key ended the page.
void CheckSysopKey();
// Returns only when the page time limit did not end the page.
void CheckPageTimeout();
// Until the driver reports the buffer in play finished, and at least once:
// the key, then the time limit.
void WaitForVoiceOutput();

// --- The key rule (pure) --------------------------------------------------------
struct SysopKeyOutcome {
  char key;          // upper case
  const char* line;  // the marked line printed
  uint8_t errorlevel;
};
// The outcome a key (already upper-cased) ends the page with, or nullptr
// when the key is dropped.
const SysopKeyOutcome* FindSysopKeyOutcome(uint8_t key);
