// DOS memory blocks: conventional memory taken in 16-byte paragraphs, named
// by segment with offset 0, never given back.
#pragma once

#include <stdint.h>

#include "platform/far_address.h"

enum : uint16_t { kParagraphBytes = 16 };

// Takes a block of (size div 16 + 1) paragraphs. 0 and *block set on
// success; the DOS error code and a null *block on failure.
uint16_t DosAlloc(FarAddress* block, uint16_t size);
// The largest block DOS could give now, in bytes (a multiple of 16).
int32_t DosMaxAvail();
// Paragraphs that DosAlloc asks for a size (pure).
uint16_t ParagraphsForSize(uint16_t size);
