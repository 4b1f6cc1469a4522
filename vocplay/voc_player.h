// The voice player's program flow: the main body with its playback loop of
// alternating buffers, the sysop's keys and the page time limit.
#pragma once

#include <stdint.h>

#include "platform/far_address.h"

// The main body; every path ends the program.
[[noreturn]] void PlayVocPage();
// Acts on at most one waiting key; returns only when no key ended the page.
void CheckSysopKey();
// Returns only when the page time limit did not end the page.
void CheckPageTimeout();
// Until the driver reports the buffer in play finished, and at least once:
// the key, then the time limit.
void WaitForVoiceOutput();
// FillStreamBuffer, and the end with "Too Big to Play" when its walk met a
// block too big for a buffer; output still playing from the other buffer
// is stopped first, so no sound outlives the message.
void FillStreamBufferOrStop(FarAddress buffer);

// Back to the values at program start (for the tests).
void ResetVocPlayer();
