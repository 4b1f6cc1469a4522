// Writes a VOC page sound, in blocks the player plays whole (it refuses
// any block over 32,768 bytes in all), the one writer of both converters:
//
//   file header   the 26 bytes of formats/voc.h, version 1.10 (1.20 when
//                 the sound block is a type 9)
//   sound block   type 1 (time constant, pack 0, 8-bit unsigned mono
//                 samples) or type 9 (rate, bits, channels, codec 0 for
//                 8-bit unsigned or 4 for 16-bit signed, 4 reserved bytes,
//                 samples)
//   continuation  type 2 blocks of samples in the same format
//   terminator    one byte 0
//
// Every block, its 4-byte header included, holds at most 32,768 bytes and
// whole frames only. A block's length is written when it is full: the
// writer streams through a small buffer and goes back for the 3 length
// bytes, so a page of any length takes the same memory. Where the bytes go
// is the sink's (a DOS file, the Linux converter's temporary file).
#pragma once

#include <stdint.h>

#include "vocconv/page/page_format.h"

enum : uint32_t { kPageBlockLimitBytes = 32768 };
enum : uint16_t { kPageWriteBufferBytes = 4096 };

// The page's bytes go to append in order; write_at writes the 3 length
// bytes of a block back at its position. Either answers false to stop.
struct PageSink {
  bool (*append)(const uint8_t* bytes, uint16_t count);
  bool (*write_at)(uint32_t position, const uint8_t* bytes, uint16_t count);
};

struct PageWriter {
  PageSink sink;
  PagePlan plan;
  uint16_t frame_bytes;
  uint32_t position;     // where the next byte goes in the file
  uint32_t block_start;  // the open block's type byte; 0: none open
  uint32_t block_bytes;  // the open block's bytes so far, header included
  uint32_t block_limit_bytes;
  bool sound_block_written;
  uint32_t blocks;
  uint32_t frames;
  uint8_t buffer[kPageWriteBufferBytes];
  uint16_t buffer_fill;
};

extern PageWriter PageWriterState;

// The 8-bit unsigned sample nearest a signed 16-bit one.
uint8_t PageSample8(int16_t sample);

// Starts the page, its file header first.
bool PageWriterStart(const PageSink& sink, const PagePlan& plan);
// Frames interleaved by the plan's channels; the resampler's sink.
bool PageWriterFrames(const int16_t* samples, uint16_t frames);
// Closes the last block and writes the terminator.
bool PageWriterFinish();
