// The two ways a sysop's page ends that both players share: the page time
// (PageLength seconds from the start of the sound, 0 = no limit) and the
// sysop's answer keys, with the closing line each player prints for a key.
#pragma once

#include <stdint.h>

#include "core/tick_timer.h"

// The page time, started once just before the sound starts.
extern TickDeadline PageDeadline;

// Starts PageDeadline from the configuration's PageLength.
void StartPageClock();
// Whether the page time is over; never with a PageLength of 0. Reads the
// day counter only when there is a limit.
bool PageTimeOver();
// The decision of PageTimeOver for a given limit and counter reading (pure).
bool PageTimeOverAt(uint8_t page_length_s, TickDeadline deadline, int32_t now_ticks);

// One answer key of the sysop's: the key (upper case), the errorlevel it
// ends the page with and the closing line each player prints then.
struct SysopKey {
  char key;
  uint8_t errorlevel;
  const char* korvplay_line;
  const char* korcplay_line;
};

// The banner's line that names the answer keys, the same in both players.
inline constexpr const char* kSysopKeysPrompt =
    "Press A)bort, C)hat to User or S)top No More Pages";

// The answer a key (already upper-cased) gives: A abort, C chat, S no more
// pages; nullptr for every other key (pure).
const SysopKey* SysopKeyFor(uint8_t key);
// Takes at most one waiting key (an extended key whole: 0 and its scan
// code) and gives its answer; nullptr when none waits or it answers nothing.
const SysopKey* TakeSysopKey();

// Back to the values at program start (for the tests).
void ResetPageClock();
