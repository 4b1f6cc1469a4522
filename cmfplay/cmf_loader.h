// The CMF file loader: reads the whole music file into one DOS block,
// CmfImage, hands its clock rate and instrument table to the FM driver and
// answers the address of the music data, which the driver plays straight
// from the block.
#pragma once

#include <stdint.h>

#include "formats/cmf.h"
#include "platform/far_address.h"

// The block that holds the file from offset 0, and how many bytes of the
// file it holds. Taken once, never given back: the driver reads it while
// the music plays.
extern FarAddress CmfImage;
extern uint16_t CmfImageBytes;

// Loads name (used as typed) and answers the music address. Every failure
// prints its line and ends the program.
FarAddress LoadCmfFile(const char* name);

// --- The decision rule -------------------------------------------------------
// What the loader makes of a loaded image, in the order it finds out: first
// whether the header is there, then the clock (before the clock reaches the
// driver), then the instrument count, then whether table and music lie in
// the file (before the instruments reach the driver).
enum CmfImageVerdict : uint8_t {
  kCmfPlayable,
  kCmfTooShort,            // fewer than 38 bytes
  kCmfNoClockDivisor,      // TicksPerSecond 0 to 18
  kCmfTooManyInstruments,  // InstrumentCount above 128
  kCmfOutsideFile,         // instrument table or music data past the end
};

// Pure: image holds the file's first length_bytes bytes, or at least its
// header (only header fields are read).
CmfImageVerdict JudgeCmfImage(const uint8_t* image, uint32_t length_bytes);
