// The VOC file as the voice player streams it: the two StreamBuffers, the
// fill that reads the next stretch of the file into one of them, and the
// block walker that cuts a freshly read stretch at its last whole block so
// the driver is handed a chain that ends in a terminator.
#pragma once

#include <stdint.h>

#include "formats/voc.h"
#include "platform/dos_services.h"
#include "platform/far_address.h"

enum : uint16_t {
  kStreamDataBytes = 32768,    // file bytes one fill reads at most
  kStreamBufferBytes = 32769,  // the data and a spare byte for a terminator
  kVocHeaderReadBytes = 30,    // header bytes read before the signature test
};

extern DosHandle VocFile;
// Far memory from the platform's far heap (a null address while not taken):
// the two buffers do not fit in the data segment beside the stack.
extern FarAddress FirstStreamBuffer;
extern FarAddress SecondStreamBuffer;
// Bytes the last fill read (0 to 32,768); 0 means nothing more will come.
extern uint16_t ReadCount;

// Takes a StreamBuffer from the far heap (the run-time error stop 203 when
// the heap cannot give it) with its spare byte set to 0.
void AllocateStreamBuffer(FarAddress* buffer);
// Gives a buffer back; a buffer never taken (null) is left alone.
void ReleaseStreamBuffer(FarAddress* buffer);

// Reads up to 32,768 bytes from the position of VocFile into buffer and,
// when anything arrived, walks them. False when the walk met a block too
// big to play: the program flow ends the page with "Too Big to Play".
bool FillStreamBuffer(FarAddress buffer);

// Ends the chain in buffer behind its last whole block and leaves the file
// position at the first byte the chain does not cover (see voc_stream.cpp).
// False, with nothing changed, for a block larger than a buffer.
bool WalkVocBlocks(FarAddress buffer, uint16_t count);

// --- Pure rules behind the above ------------------------------------------------
enum VocWalkEnd : uint8_t {
  kVocWalkOnBoundary,   // the blocks end exactly at count: terminator at count
  kVocWalkTerminator,   // a terminator block at position: nothing after it plays
  kVocWalkBlockCut,     // the block at position is not whole in the buffer
  kVocWalkBlockTooBig,  // the block at position can never fit a buffer
};

struct VocWalk {
  VocWalkEnd end;
  uint16_t position;  // where the chain ends (for kVocWalkOnBoundary: count)
};

// How the walk of count bytes (1 to 32,768) ends; reads only block headers,
// through the far accessors.
VocWalk PlanVocWalk(FarAddress buffer, uint16_t count);

// Back to the values at program start (for the tests); buffers still taken
// are given back first.
void ResetVocStream();
