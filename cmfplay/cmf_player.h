// The CMF page player's main body: the banner, the command-line check, the
// driver, the load and the start of the music, then the polling loop that
// waits for the tune's end, the page time limit or the sysop's key, and the
// closing line and errorlevel of the page.
#pragma once

#include <stdint.h>

#include "core/short_text.h"
#include "core/tick_timer.h"

// PageOutcome while the page runs; afterwards the errorlevel (0 to 3).
enum : uint8_t { kPageRunning = 0xFF };

extern uint8_t PageOutcome;
// The music status the driver keeps: nonzero while the music plays. Written
// only by the driver, from the background; read afresh in every pass.
extern uint8_t FmStatus;
extern TickDeadline PageDeadline;
// The first command-line argument, as typed.
extern ShortText CmfFileName;

void PrintBanner();
// One pass of the polling loop: the tune's end and the time limit first,
// then at most one key (or one extended key).
void PollPageOnce();
// The outcome a key (already upper-cased) decides: 1, 2, 3 or kPageRunning.
uint8_t OutcomeForKey(uint8_t key);
// Sets PageOutcome and prints its closing line.
void DecidePage(uint8_t outcome);

// Back to the values at program start (for the tests).
void ResetCmfPlayer();
