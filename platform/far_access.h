// Reading and writing memory by real-mode far address (segment:offset).
//
// Portable code never turns a far address into a pointer: in a 16-bit DOS
// program a DOS block lies outside the data segment and no near pointer
// reaches it. Every byte of a DOS block, a driver image or a buffer handed
// to a driver is read and written through these accessors instead. Under
// DOS they load a segment register; on a flat host they go through the
// platform's far-memory map, where an address with nothing mapped behind it
// reads as 0 and takes no writes.
#pragma once

#include <stdint.h>

#include "platform/far_address.h"

uint8_t FarPeek8(FarAddress address);
// Little-endian, as the processor stores words.
uint16_t FarPeek16(FarAddress address);
void FarPoke8(FarAddress address, uint8_t value);
void FarPoke16(FarAddress address, uint16_t value);

// Bulk copies between far memory and the program's own (near) memory. A
// copy stays within the 64 KB that address's segment reaches.
void FarCopyToNear(void* destination, FarAddress source, uint16_t count_bytes);
void FarCopyFromNear(FarAddress destination, const void* source, uint16_t count_bytes);

// The address count_bytes further on. Under DOS the result is normalised
// (offset below 16), so any byte of a block up to 1 MB away is reachable.
FarAddress FarAdvance(FarAddress address, uint32_t count_bytes);

// The far address of length_bytes of the program's own memory starting at
// memory, as a driver is handed it (under DOS: the data segment and the
// offset). The same memory gives the same address every time.
FarAddress FarAddressOf(const void* memory, uint32_t length_bytes);

// The owner of the conventional memory block at block (its segment, offset
// 0) says that only its first length_bytes hold data, as when a file was
// read into a block rounded up to whole paragraphs. On a flat host the map
// then ends the block there, so a hosted driver that reads from it never
// takes the padding behind the data for more of it (a length of 0 keeps one
// byte); under DOS, where a driver reads what it is pointed at, the padding
// is zeroed, so it holds nothing a driver could take for more data.
void FarSetBlockDataLength(FarAddress block, uint32_t length_bytes);
