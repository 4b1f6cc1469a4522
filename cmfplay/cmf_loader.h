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

// Back to the values at program start (for the tests).
void ResetCmfLoader();
