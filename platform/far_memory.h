// The far-memory map of a flat host: the memory behind real-mode far
// addresses (segment:offset), for the hosted platform and drivers only.
// Portable code reaches far memory through platform/far_access.h.
//
// The drivers are handed far addresses in registers (ES:DI, DX:AX). On a
// flat host the platform keeps the map from segments to memory: the blocks
// of conventional memory (DosAllocateParagraphs) are consecutive paragraphs
// of one arena (platform/hosted/arena.h), and any other piece of the
// program's memory (a far heap piece, a status word) gets a segment of its
// own when its far address is taken. Shared by the Linux stand-in and the
// fake; no system calls.
#pragma once

#include <stdint.h>

#include "platform/far_access.h"
#include "platform/far_address.h"

// The host pointer for a far address, or nullptr when nothing is mapped there.
void* FarPointer(FarAddress address);

// How many bytes may be read from address on: up to the end of the mapped
// piece of memory that holds it (for a conventional memory block, the end of
// that block). 0 when nothing is mapped there.
uint32_t FarBytesAvailable(FarAddress address);
