// The VOC page writer; the layout is described in voc_page_writer.h.
#include "vocconv/voc_page_writer.h"

#include <stdlib.h>

#include "drivers/voice/voc_chain_decoder.h"
#include "formats/voc.h"

namespace vocconv {
namespace {

// Gathers converted frames behind a block header in one reused buffer and hands the sink whole
// blocks. WriteFrames flushes a full block, and each flush lays out the next header. Finish must
// come once, after the last frames, to send the remaining block and the terminator. A false from
// the sink ends the call and is passed up.
constexpr size_t kSoundHeaderBytes = kVocBlockHeaderBytes + 2;
constexpr size_t kNewFormatHeaderBytes = kVocBlockHeaderBytes + 12;

}  // namespace

uint8_t LinearToUnsigned8(int16_t sample) {
  // Adding 128 before the shift rounds to the nearest step. 32767 gives 128, which would wrap to 0
  // below without the clamp; clamped, it gives 255.
  int32_t rounded = (static_cast<int32_t>(sample) + 128) >> 8;
  if (rounded > 127) rounded = 127;
  return static_cast<uint8_t>(rounded + 128);
}

VocPageWriter::VocPageWriter(const PagePlan& plan, ByteSink sink)
    : plan_(plan), sink_(std::move(sink)), frame_bytes_(plan.bits / 8 * plan.channels) {
  block_.resize(kLargestVocBlockBytes);
  StartBlock();
}

bool VocPageWriter::Emit(const uint8_t* bytes, size_t length_bytes) {
  if (!sink_(bytes, length_bytes)) return false;
  bytes_written_ += length_bytes;
  return true;
}

// Lays out the header of the next block: the sound block first, then
// continuations, each holding as many whole frames as fit.
void VocPageWriter::StartBlock() {
  uint8_t* block = block_.data();
  if (sound_block_written_) {
    block[0] = kVocBlockContinuation;
    block_fill_bytes_ = kVocBlockHeaderBytes;
  } else if (plan_.block_type == kVocBlockSound) {
    block[0] = kVocBlockSound;
    block[4] = plan_.time_constant;
    block[5] = 0;  // pack: 8-bit unsigned PCM
    block_fill_bytes_ = kSoundHeaderBytes;
  } else {
    block[0] = kVocBlockNewFormat;
    VocWriteLe32(block + 4, plan_.rate_hz);
    block[8] = static_cast<uint8_t>(plan_.bits);
    block[9] = static_cast<uint8_t>(plan_.channels);
    VocWriteLe16(block + 10, plan_.bits == 16 ? kVocCodecPcm16 : kVocCodecPcm8);
    VocWriteLe32(block + 12, 0);
    block_fill_bytes_ = kNewFormatHeaderBytes;
  }
  size_t room = kLargestVocBlockBytes - block_fill_bytes_;
  // Whole frames only, so the fill meets this limit exactly, as the equality test in WriteFrames
  // needs: a 16-bit stereo continuation has room for 32,764 bytes, or 8,191 frames.
  block_limit_bytes_ = block_fill_bytes_ + room / frame_bytes_ * frame_bytes_;
}

bool VocPageWriter::FlushBlock() {
  if (!header_written_) {
    uint8_t header[kVocFileHeaderBytes];
    VocWriteFileHeader(header, kVocFileHeaderBytes,
                       plan_.block_type == kVocBlockNewFormat ? kVocVersion120 : kVocVersion110);
    if (!Emit(header, sizeof header)) return false;
    header_written_ = true;
  }
  // The length is known only now; it leaves out the 4-byte header.
  VocWriteLe24(block_.data() + 1, static_cast<uint32_t>(block_fill_bytes_ - kVocBlockHeaderBytes));
  if (!Emit(block_.data(), block_fill_bytes_)) return false;
  ++blocks_written_;
  // Set before StartBlock, which picks a continuation by it.
  sound_block_written_ = true;
  StartBlock();
  return true;
}

bool VocPageWriter::WriteFrames(const int16_t* samples, size_t frames) {
  const size_t samples_per_frame = plan_.channels;
  for (size_t frame = 0; frame < frames; ++frame) {
    // A full block waits until another frame arrives, so sound that ends on the limit leaves its
    // last block to Finish.
    if (block_fill_bytes_ == block_limit_bytes_ && !FlushBlock()) return false;
    uint8_t* at = block_.data() + block_fill_bytes_;
    const int16_t* in = samples + frame * samples_per_frame;
    for (size_t channel = 0; channel < samples_per_frame; ++channel) {
      if (plan_.bits == 8) {
        *at++ = LinearToUnsigned8(in[channel]);
      } else {
        VocWriteLe16(at, static_cast<uint16_t>(in[channel]));
        at += 2;
      }
    }
    block_fill_bytes_ += frame_bytes_;
  }
  // Reached only when the whole call succeeds; frames of a failed call are not counted.
  frames_written_ += frames;
  return true;
}

bool VocPageWriter::Finish() {
  // The sound block goes out even when empty, so the file says its format;
  // an empty continuation does not.
  bool has_samples = block_[0] != kVocBlockContinuation || block_fill_bytes_ > kVocBlockHeaderBytes;
  if (has_samples && !FlushBlock()) return false;
  const uint8_t terminator = 0;
  return Emit(&terminator, 1);
}

}  // namespace vocconv
