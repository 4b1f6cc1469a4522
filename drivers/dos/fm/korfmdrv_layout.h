// KORFMDRV's fixed layout: the bytes at the start of its resident segment,
// the same in every copy of one layout version, by which a second start of
// the program finds a copy in memory and undoes what it did, and from
// which the tests read the driver's own measurements. korfmdrv.asm places
// its fields by these offsets through korfmdrv_layout.inc, which the build
// makes from this header (korfmdrv_layout.cpp), so the two cannot differ.
//
// The resident segment is not the driver's memory block: the resident part
// is moved down over the program segment prefix behind its first
// kKeptPspBytes, so the segment starts that much below the block and
// kBlockAt names the block, to be given back at removal.
#pragma once

#include <stdint.h>

#include "drivers/fm/fm_driver_interface.h"

namespace korfmdrv {

enum : uint16_t {
  kSignatureAt = fm_driver::kSignatureOffset,  // "FMDRV", what players look for
  kNameAt = 0x108,                             // "KORFMDRV"
  kNameBytes = 8,
  kLayoutVersionAt = 0x110,  // byte: kLayoutVersion
  kServedVectorAt = 0x111,   // byte: the vector it serves
  kFunctionEntryAt = 0x112,  // word: offset of the function entry
  kTimerEntryAt = 0x114,     // word: offset of the timer entry
  kOldVectorAt = 0x116,      // far address: the served vector before
  kOldTimerAt = 0x11A,       // far address: INT 08h before
  // Timer interrupts measured at the music's rate, the timer input clocks
  // spent in them (sum, dword) and the most spent in one (word): the cost
  // of the timer entry from its first instruction after the stack switch
  // to its last before the switch back.
  kTicksMeasuredAt = 0x11E,
  kClocksTotalAt = 0x122,
  kClocksMostAt = 0x126,
  kBlockAt = 0x128,        // word: the segment of its memory block
  kStackBottomAt = 0x12A,  // word: offset of the stack's lowest byte
  kStackTopAt = 0x12C,     // word: offset just above the stack
  // The entries that see programs end, stay resident and load, and the
  // handlers they pass every call on to.
  kDosEntryAt = 0x12E,       // word: offset of the INT 21h entry
  kExitEntryAt = 0x130,      // word: offset of the INT 20h entry
  kResidentEntryAt = 0x132,  // word: offset of the INT 27h entry
  kOldDosAt = 0x134,         // far address: INT 21h before
  kOldExitAt = 0x138,        // far address: INT 20h before
  kOldResidentAt = 0x13C,    // far address: INT 27h before
  kLayoutEnd = 0x140,
};

enum : uint8_t {
  kLayoutVersion = 3,
  kStackPaint = 0xA5,  // every stack byte at install, so its use shows
};

// The program segment prefix bytes kept under the resident part: DOS reads
// the first 40h when the installer stays resident.
enum : uint16_t { kKeptPspBytes = 0x40, kPspBytes = 0x100 };

}  // namespace korfmdrv
