// Writes a VOC page sound that korvplay plays whole. korvplay streams a page
// through two 32 KB buffers and refuses any block over 32,768 bytes in all
// ("Too Big to Play"), so the writer cuts the sound into blocks that each
// fit a buffer:
//
//   file header   of formats/voc.h, first-block offset 26, version 1.10
//                 (1.20 when a type 9 block is used)
//   sound block   type 1 for 8-bit mono (time constant, pack 0, samples) or
//                 type 9 for 16-bit or stereo (rate, bits, channels, format
//                 code 0 for 8-bit unsigned or 4 for 16-bit signed, four
//                 reserved bytes, samples)
//   continuation  type 2 blocks of samples in the same format
//   terminator    one byte 0
//
// Every block, its 4-byte header included, is at most 32,768 bytes and holds
// whole frames only. All numbers are little-endian.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include "vocconv/page/page_format.h"

namespace vocconv {

// The 8-bit unsigned sample nearest a signed 16-bit one.
uint8_t LinearToUnsigned8(int16_t sample);

class VocPageWriter {
 public:
  // Takes the file's bytes in order; answers false when it could not write
  // them.
  using ByteSink = std::function<bool(const uint8_t* bytes, size_t length_bytes)>;

  VocPageWriter(const PagePlan& plan, ByteSink sink);

  // Frames interleaved by the plan's channel count, as signed 16-bit.
  bool WriteFrames(const int16_t* samples, size_t frames);
  // Writes what is left and the terminator.
  bool Finish();

  uint64_t frames_written() const { return frames_written_; }
  uint64_t blocks_written() const { return blocks_written_; }
  uint64_t bytes_written() const { return bytes_written_; }

 private:
  bool Emit(const uint8_t* bytes, size_t length_bytes);
  void StartBlock();
  bool FlushBlock();

  PagePlan plan_;
  ByteSink sink_;
  size_t frame_bytes_;
  std::vector<uint8_t> block_;
  size_t block_fill_bytes_ = 0;  // header included
  size_t block_limit_bytes_ = 0;
  bool header_written_ = false;
  bool sound_block_written_ = false;
  uint64_t frames_written_ = 0;
  uint64_t blocks_written_ = 0;
  uint64_t bytes_written_ = 0;
};

}  // namespace vocconv
