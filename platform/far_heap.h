// The program's far heap: memory of its own that lies outside the data
// segment, for the few pieces too large for it (the voice player's two
// stream buffers). Its size is fixed when the program starts, apart from
// conventional memory, so taking from it never changes what DOS has left.
//
// Pieces are taken in steps of an 8-byte grain and given back whole. Bytes
// of a piece are reached only through the far accessors.
#pragma once

#include <stdint.h>

#include "platform/far_address.h"

// The heap's size: two pieces of 32,769 bytes, each rounded up to the grain.
enum : uint32_t { kFarHeapBytes = 65552, kFarHeapGrainBytes = 8 };

// Takes count_bytes; false (and a null *piece) when the heap has no run of
// free bytes that long left.
bool FarHeapAllocate(uint16_t count_bytes, FarAddress* piece);
// Gives back a piece taken with count_bytes; a null piece is left alone.
void FarHeapRelease(FarAddress piece, uint16_t count_bytes);
