// The two ways a sysop's page ends that both players share: the page time
// (PageLength seconds from the start of the sound, 0 = no limit) and the
// sysop's answer keys. Each player prints its own closing line.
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

// What no key (or a key that answers nothing) decides.
enum : uint8_t { kNoSysopAnswer = 0xFF };

// The errorlevel a key (already upper-cased) ends the page with: A abort,
// C chat, S no more pages; kNoSysopAnswer for every other key (pure).
uint8_t SysopKeyErrorlevel(uint8_t key);
// Takes at most one waiting key (an extended key whole: 0 and its scan
// code) and answers what it decides, kNoSysopAnswer when none waits.
uint8_t TakeSysopKey();

// Back to the values at program start (for the tests).
void ResetPageClock();
