// The resident part of KORFMDRV written in C++: the driver's functions and
// its timer tick. The assembler entries of korfmdrv.asm call these with
// DS = ES = SS = the driver's segment, on the driver's own stack, with
// interrupts off throughout; nothing here enables them or calls DOS.
//
// The functions (BX in, AX out unless said):
//    0 version: AX = major.minor (0x0100)
//    1 status byte at DX:AX: set to 0 now, then 0xFF while music plays, a
//      marker's value when the music sets one, 0 when the music ends; the
//      old address comes back in DX:AX. A stop or a reset writes its 0 and
//      then forgets the address, and so does the end of the program whose
//      memory holds it: the driver never writes into memory its caller no
//      longer owns (nor into a byte changed by anyone but the driver). The
//      end of the program whose memory holds the music or its instruments
//      stops the music the same way
//    2 instruments: CX records of 16 bytes at DX:AX (0: the built-in set)
//    3 system clock: AX = the divisor at which the BIOS timer tick runs
//      (0 = 65536, the default), kept while the music plays
//    4 music clock: AX = the timer divisor of one music tick (0 = 65536);
//      takes effect at once. The timer interrupt runs at most 1,000 times a
//      second; a faster clock is played as several ticks per interrupt
//    5 transpose: AX = signed semitones added to every key
//    6 play the music at DX:AX: AX 0 = started; 0xFFFE when music plays
//    7 stop: keys off, status 0, timer back to the system clock; 0xFFFD
//      when no music plays
//    8 reset: stop and silence at once, built-in instruments, no transpose,
//      default music clock; AX 0
//    9 pause: keys off, the music keeps its place; 0xFFFD when none plays
//      or it is paused already
//   10 resume a paused music; 0xFFFC when it is not paused
//   other numbers: 0xFFFF
#pragma once

#include <stdint.h>

struct FmCallRegisters {
  uint16_t ax;
  uint16_t bx;
  uint16_t cx;
  uint16_t dx;
};

extern "C" {
// Once, at install: a silent chip and the defaults. first_mcb_segment is the
// first DOS memory control block, by which a play finds where the memory
// block holding the music ends.
void FmDriverStart(uint16_t first_mcb_segment);
void FmDriverCall(FmCallRegisters* registers);
// One timer interrupt while the timer runs at the music's rate (see
// fm_timer_fast). Answers nonzero when the BIOS tick is due with it: the
// caller then chains to the old handler, which acknowledges the interrupt.
uint32_t FmDriverTimerTick();
// What INT 21h, 20h and 27h are asked for, told before DOS acts on it, so
// that the driver never reads or writes memory that goes back to DOS (with
// interrupts off, on the driver's stack, as the others):
// - a program ends (functions 00h and 4Ch, INT 20h; kept_paragraphs 0):
//   psp is the current program, caller_cs the code segment of the call
//   (for 4Ch psp again), which some DOS versions take for the ending
//   program of function 00h and INT 20h;
// - a program stays resident with the first kept_paragraphs (at least 1)
//   of its own block (function 31h, INT 27h; caller_cs = psp);
// - a program is loaded (function 4Bh; psp and caller_cs 0): memory given
//   back by an end that did not pass these entries (DOS ends a program
//   itself after a break or a critical-error abort) is let go here, before
//   the new program can take it.
void FmDriverDosEvent(uint16_t psp, uint16_t caller_cs, uint16_t kept_paragraphs);

// Kept by the C++ side, read by the timer entry: nonzero while the timer
// runs at the music's rate, and the divisor it runs at.
extern volatile uint8_t fm_timer_fast;
extern volatile uint16_t fm_timer_divisor;
}
