// The page writer; see page_writer.h.
#include "vocconv/page/page_writer.h"

#include "formats/voc.h"

// Streams a page through one shared state: PageWriterStart resets it and queues the file header,
// PageWriterFrames opens and closes blocks as frames arrive, and PageWriterFinish ends the chain.
// The calls must come in that order, and one page is written at a time. Bytes collect in the
// buffer until Flush hands them to the sink, while position already counts the buffered ones.
PageWriter PageWriterState;

namespace {

constexpr uint16_t kSoundHeaderBytes = kVocBlockHeaderBytes + 2;
constexpr uint16_t kNewFormatHeaderBytes = kVocBlockHeaderBytes + 12;

bool Flush() {
  PageWriter& w = PageWriterState;
  if (w.buffer_fill == 0) return true;
  if (!w.sink.append(w.buffer, w.buffer_fill)) return false;
  w.buffer_fill = 0;
  return true;
}

bool Put(const uint8_t* bytes, uint16_t count) {
  PageWriter& w = PageWriterState;
  for (uint16_t i = 0; i < count; ++i) {
    // Flushes only when another byte needs the room, so a full buffer can wait for the next Put or
    // Flush.
    if (w.buffer_fill == kPageWriteBufferBytes && !Flush()) return false;
    w.buffer[w.buffer_fill++] = bytes[i];
  }
  w.position += count;
  return true;
}

bool OpenBlock() {
  PageWriter& w = PageWriterState;
  // The zeroed length bytes hold the place until CloseBlock fills them in.
  uint8_t header[kNewFormatHeaderBytes] = {};
  uint16_t header_bytes = kVocBlockHeaderBytes;
  if (w.sound_block_written) {
    header[0] = kVocBlockContinuation;
  } else if (w.plan.block_type == kVocBlockSound) {
    header[0] = kVocBlockSound;
    header[4] = w.plan.time_constant;
    header[5] = 0;  // pack 0: 8-bit unsigned PCM
    header_bytes = kSoundHeaderBytes;
  } else {
    header[0] = kVocBlockNewFormat;
    VocWriteLe32(header + 4, w.plan.rate_hz);
    header[8] = static_cast<uint8_t>(w.plan.bits);
    header[9] = static_cast<uint8_t>(w.plan.channels);
    VocWriteLe16(header + 10, w.plan.bits == 16 ? kVocCodecPcm16 : kVocCodecPcm8);
    header_bytes = kNewFormatHeaderBytes;
  }
  w.block_start = w.position;
  w.block_bytes = header_bytes;
  // Rounds the sample space down to whole frames, so block_bytes meets the limit exactly. For
  // 16-bit stereo in a type 9 block: 16 + 32752 / 4 * 4 = 32768.
  w.block_limit_bytes =
      header_bytes + (kPageBlockLimitBytes - header_bytes) / w.frame_bytes * w.frame_bytes;
  w.sound_block_written = true;
  return Put(header, header_bytes);
}

// Writes the open block's length into its header and goes on at the end.
bool CloseBlock() {
  PageWriter& w = PageWriterState;
  if (w.block_start == 0) return true;
  // The block's header may still be in the buffer; it must reach the sink before write_at can go
  // back to it.
  if (!Flush()) return false;
  uint8_t length[3];
  // The stored length leaves out the 4 header bytes: a full block of 32768 records 32764.
  VocWriteLe24(length, w.block_bytes - kVocBlockHeaderBytes);
  if (!w.sink.write_at(w.block_start + 1, length, 3)) return false;
  w.block_start = 0;
  ++w.blocks;
  return true;
}

}  // namespace

uint8_t PageSample8(int16_t sample) {
  int32_t rounded = (static_cast<int32_t>(sample) + 128) >> 8;
  // 32767 rounds up to 128, which would wrap to 0, the lowest sample; the clamp makes it 255. At
  // the other end -32768 gives 0.
  if (rounded > 127) rounded = 127;
  return static_cast<uint8_t>(rounded + 128);
}

bool PageWriterStart(const PageSink& sink, const PagePlan& plan) {
  PageWriterState = PageWriter{};
  PageWriter& w = PageWriterState;
  w.sink = sink;
  w.plan = plan;
  w.frame_bytes = static_cast<uint16_t>(plan.bits / 8 * plan.channels);
  uint8_t header[kVocFileHeaderBytes];
  VocWriteFileHeader(header, kVocFileHeaderBytes,
                     plan.block_type == kVocBlockNewFormat ? kVocVersion120 : kVocVersion110);
  return Put(header, kVocFileHeaderBytes);
}

bool PageWriterFrames(const int16_t* samples, uint16_t frames) {
  PageWriter& w = PageWriterState;
  for (uint16_t frame = 0; frame < frames; ++frame) {
    // A full block is closed only when another frame follows, so a page that ends on the limit
    // gets no empty continuation.
    if (w.block_start != 0 && w.block_bytes == w.block_limit_bytes && !CloseBlock()) return false;
    if (w.block_start == 0 && !OpenBlock()) return false;
    uint8_t bytes[4];
    uint16_t count = 0;
    for (uint32_t channel = 0; channel < w.plan.channels; ++channel) {
      const int16_t sample = samples[frame * w.plan.channels + channel];
      if (w.plan.bits == 8) {
        bytes[count++] = PageSample8(sample);
      } else {
        VocWriteLe16(bytes + count, static_cast<uint16_t>(sample));
        count = static_cast<uint16_t>(count + 2);
      }
    }
    if (!Put(bytes, count)) return false;
    w.block_bytes += count;
    ++w.frames;
  }
  return true;
}

bool PageWriterFinish() {
  PageWriter& w = PageWriterState;
  // The sound block goes out even when empty, so the file says its format.
  if (!w.sound_block_written && !OpenBlock()) return false;
  if (!CloseBlock()) return false;
  const uint8_t terminator = 0;
  return Put(&terminator, 1) && Flush();
}
