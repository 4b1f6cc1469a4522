// The resident FM driver's rule for memory that goes back to DOS, as a
// table of cases.
#include "drivers/dos/fm/resident_memory.h"

#include <gtest/gtest.h>

namespace {

// A program whose PSP is 2001h: its own block's control block at 2000h,
// another block of its own at 3000h. Another program's PSP is 4001h.
constexpr uint16_t kPsp = 0x2001;
// The first number is the control block's segment, and the block's memory starts one paragraph
// above it: control block 2000h, memory and PSP at 2001h.
constexpr OwnedBlock kOwnBlock = {0x2000, kPsp};
constexpr OwnedBlock kOtherBlockOfIts = {0x3000, kPsp};
constexpr OwnedBlock kAnotherProgramsBlock = {0x4000, 0x4001};
// An owner of 0 marks a block that is free.
constexpr OwnedBlock kFreeBlock = {0x5000, 0};
// Segment 0 stands for no block at all, as for the address B800:0000 in the table.
constexpr OwnedBlock kNoBlock = {0, 0};

// The caller's segment is given apart from the PSP because the two can differ: Ends(0x4001, kPsp)
// still has to release kPsp's block.
constexpr ProgramEnd Ends(uint16_t psp, uint16_t caller_cs) {
  return ProgramEnd{psp, caller_cs, 0};
}
// Only a nonzero kept_paragraphs makes this a stay: Stays(p, 0) would build the same value as
// Ends(p, p).
constexpr ProgramEnd Stays(uint16_t psp, uint16_t kept_paragraphs) {
  return ProgramEnd{psp, psp, kept_paragraphs};
}
// No program is named here, so the outcome rests on the block alone: whether it is free or still
// has its owner.
constexpr ProgramEnd kLoad = {0, 0, 0};

TEST(ResidentMemory, WhatGoesBackWithAnEndAStayOrALoad) {
  struct Case {
    const char* what;
    OwnedBlock held;
    bool still_owned;
    FarAddress at;
    ProgramEnd end;
    bool goes_back;
  };
  // The stay cases turn on linear addresses. Keeping 30h paragraphs from 2001h ends at 2031h,
  // linear 20310h. 2030:000F is 2030Fh and stays, while 2031:0000 and 2001:0300 are both 20310h
  // and go back, so comparing segments alone would get the last one wrong.
  const Case cases[] = {
      {"its end takes its own block", kOwnBlock, true, {0x2011, 0x40}, Ends(kPsp, kPsp), true},
      {"and every other block it owns",
       kOtherBlockOfIts,
       true,
       {0x3001, 0},
       Ends(kPsp, kPsp),
       true},
      {"another program's end leaves it",
       kOwnBlock,
       true,
       {0x2011, 0},
       Ends(0x4001, 0x4001),
       false},
      {"an end named by the caller's segment (function 00h, INT 20h)",
       kOwnBlock,
       true,
       {0x2011, 0},
       Ends(0x4001, kPsp),
       true},
      {"a block that changed hands or was freed goes at any call",
       kOwnBlock,
       false,
       {0x2011, 0},
       kLoad,
       true},
      {"a block that was free when handed over goes at any call",
       kFreeBlock,
       true,
       {0x5001, 0},
       kLoad,
       true},
      {"a load alone leaves a block still owned",
       kAnotherProgramsBlock,
       true,
       {0x4001, 0},
       kLoad,
       false},
      {"memory in no block is never let go", kNoBlock, true, {0xB800, 0}, Ends(kPsp, kPsp), false},
      // A stay keeps the first paragraphs of its own block.
      {"a stay keeps what lies below the paragraphs kept",
       kOwnBlock,
       true,
       {0x2001, 0x2FF},
       Stays(kPsp, 0x30),
       false},
      {"the last byte kept", kOwnBlock, true, {0x2030, 0x0F}, Stays(kPsp, 0x30), false},
      {"the first byte given back", kOwnBlock, true, {0x2031, 0}, Stays(kPsp, 0x30), true},
      {"the same byte by a lower segment",
       kOwnBlock,
       true,
       {0x2001, 0x300},
       Stays(kPsp, 0x30),
       true},
      {"a stay keeping more than its block gives nothing back",
       kOwnBlock,
       true,
       {0x2FFF, 0xFFFF},
       Stays(kPsp, 0xFFFF),
       false},
      {"a stay leaves its other blocks",
       kOtherBlockOfIts,
       true,
       {0x3001, 0},
       Stays(kPsp, 1),
       false},
      {"another program's stay leaves it", kOwnBlock, true, {0x2031, 0}, Stays(0x4001, 1), false},
  };
  // With FFFFh paragraphs kept, 2001h + FFFFh is 12000h. Cut to 16 bits that would be 2000h, and
  // 2FFF:FFFF would seem to lie above the kept part, so the case for it holds only with a wider
  // sum.
  for (const Case& c : cases) {
    EXPECT_EQ(GoesBack(c.held, c.still_owned, c.at, c.end), c.goes_back) << c.what;
  }
}

}  // namespace
