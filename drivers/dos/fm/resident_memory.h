// Which memory the resident FM driver may go on using when DOS is asked to
// end a program, keep one resident or load one: the rule it applies to each
// address a caller handed it (the status byte, the music, the instruments).
// Pure, so that the same header serves the driver and the tests of the
// hosted build.
#pragma once

#include <stdint.h>

#include "platform/far_address.h"

// A DOS memory block by the segment of its control block, and the owner it
// had when an address into it was handed over; block 0 when no block held
// the address.
struct OwnedBlock {
  uint16_t block;
  uint16_t owner;
};

// What DOS is asked for. A program ends (kept_paragraphs 0: DOS gives back
// every block it owns) or stays resident keeping the first kept_paragraphs
// of its own block (the rest goes back, its other blocks stay). psp is the
// current program; caller_cs the code segment the call came from, which
// some DOS versions take for the ending program of function 00h and INT
// 20h (psp again where it is not). A load (psp and caller_cs 0) ends
// nobody.
struct ProgramEnd {
  uint16_t psp;
  uint16_t caller_cs;
  uint16_t kept_paragraphs;
};

// True when the memory at `at`, held in `held` (still_owned: the block still
// has that owner), is not the caller's any longer once DOS has done what
// `end` asks for: its block went back or changed hands already, was free
// when the address was handed over, or goes back now.
inline bool GoesBack(const OwnedBlock& held, bool still_owned, FarAddress at,
                     const ProgramEnd& end) {
  if (held.block == 0) return false;  // in no block of DOS's
  if (!still_owned || held.owner == 0) return true;
  if (held.owner != end.psp && held.owner != end.caller_cs) return false;
  if (end.kept_paragraphs == 0) return true;
  // A stay: only its own block (its PSP follows the control block) shrinks.
  return held.block + 1 == end.psp &&
         at.segment + (at.offset >> 4) >= end.psp + end.kept_paragraphs;
}
