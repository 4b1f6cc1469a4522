// The conventional memory arena of a flat host, behind DosAllocateParagraphs
// on Linux and in the fake. Its paragraphs are mapped by the far-memory map
// (far_memory.cpp keeps both: an arena address resolves through the map).
#pragma once

#include <stdint.h>

// A fixed arena of paragraphs handed out like DOS does it: each block has a
// one-paragraph header in front of it, blocks are taken first-fit from the
// bottom and never given back. The platform sets its size at start-up; the
// tests set it to probe the paragraph arithmetic.
void ArenaReset(uint32_t total_paragraphs);
uint16_t ArenaAllocate(uint16_t paragraphs, uint16_t* segment, uint16_t* largest_free);
