// The CMF page player's main body: the banner, the command-line check, the
// driver, the load and the start of the music, then the polling loop that
// waits for the tune's end, the page time limit or the sysop's key, and the
// closing line and errorlevel of the page.
#pragma once

#include <stdint.h>

#include "platform/short_text.h"

// PageOutcome while the page runs (no errorlevel a page ends with);
// afterwards the errorlevel (0 to 3).
enum : uint8_t { kPageRunning = 0xFF };

extern uint8_t PageOutcome;
// The music status the driver keeps: nonzero while the music plays. Written
// only by the driver, from the background; read afresh in every pass.
extern uint8_t FmStatus;
// The first command-line argument, as typed.
extern ShortText CmfFileName;

// The main body, from the banner to the end; every path ends the program.
[[noreturn]] void PlayCmfPage();
void PrintBanner();
// One pass of the polling loop: the tune's end and the time limit first,
// then at most one key (or one extended key).
void PollPageOnce();
// Sets PageOutcome to errorlevel and prints the closing line.
void DecidePage(uint8_t errorlevel, const char* closing_line);

// Back to the values at program start (for the tests).
void ResetCmfPlayer();
