// Fuzzes the voice driver's chain decoder and its offline render path. The
// input is the block chain of one buffer as a fill reads it: the walker cuts
// it as the player would (an input the walker refuses as too big is not
// played), and the chain is handed over in a heap block of exactly its
// bytes, up to and including its terminator, so any read past the chain is
// a sanitizer report. The raw input, without the walker's terminator, is
// decoded as well: the decoder must stop at the end of the bytes it is given.
//
// Endless repeats and long sounds are cut by a budget of decoder calls and
// of frames; within it every piece must be well formed (frames within the
// room given, a rate the converter accepts, one or two channels, markers
// never 0 or 0xFFFF), and once the decoder has said the chain ended it must
// stay ended. The render path (what the device's audio thread runs) then
// plays the same chain for a bounded number of device periods, twice in a
// row so the format carries over from one chain to the next.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "drivers/voice/voc_chain_decoder.h"
#include "drivers/voice/voice_render.h"
#include "platform/far_access.h"
#include "vocplay/voc_stream.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

enum : uint32_t {
  kDecodeCallBudget = 4096,
  kDecodeFrameBudget = 1 << 18,
  kPieceRoomFrames = 700,  // not a power of two: pieces cut at odd places
  kRenderPeriods = 12,
  kDevicePeriodFrames = 1024,
};

void DecodeWithinBudget(VocChainDecoder* decoder, const uint8_t* chain, uint32_t length_bytes) {
  static int16_t frames[2 * kPieceRoomFrames + 16];
  VocDecoderStartChain(decoder, chain, length_bytes);
  uint32_t frames_decoded = 0;
  for (uint32_t call = 0; call < kDecodeCallBudget && frames_decoded < kDecodeFrameBudget; ++call) {
    VocPiece piece = VocDecodeNext(decoder, frames, kPieceRoomFrames);
    if (piece.kind == kVocPieceEnd) {
      Check(VocDecodeNext(decoder, frames, kPieceRoomFrames).kind == kVocPieceEnd);
      break;
    }
    if (piece.kind == kVocPieceMarker) {
      Check(piece.marker_value != 0 && piece.marker_value != 0xFFFF);
    }
    if (piece.kind == kVocPieceSound) {
      Check(piece.frames >= 1 && piece.frames <= kPieceRoomFrames);
      Check(piece.format.channels == 1 || piece.format.channels == 2);
      Check(piece.format.rate_hz >= kVocMinRateHz && piece.format.rate_hz <= kVocMaxRateHz);
      frames_decoded += piece.frames;
    }
  }
  VocDecoderDropChain(decoder);
}

void RenderWithinBudget(const uint8_t* chain, uint32_t length_bytes, uint16_t* status_word) {
  static int16_t frames[2 * kDevicePeriodFrames];
  VoiceRenderStartChain(chain, length_bytes);
  for (uint32_t period = 0; period < kRenderPeriods; ++period) {
    VoiceRenderFrames(frames, kDevicePeriodFrames);
    if (__atomic_load_n(status_word, __ATOMIC_ACQUIRE) == 0) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kStreamDataBytes) return -1;
  const uint16_t count = static_cast<uint16_t>(size);

  // The chain as the walker leaves it in a StreamBuffer.
  static uint8_t stream_buffer[kStreamBufferBytes];
  memcpy(stream_buffer, data, size);
  VocWalk walk = PlanVocWalk(FarAddressOf(stream_buffer, kStreamBufferBytes), count);
  if (walk.end == kVocWalkBlockTooBig) return -1;
  const uint32_t chain_bytes = walk.position + 1u;
  std::unique_ptr<uint8_t[]> chain(new uint8_t[chain_bytes]);
  memcpy(chain.get(), data, walk.position);
  chain[walk.position] = 0;

  // The raw bytes, in a block of their own size.
  std::unique_ptr<uint8_t[]> raw(new uint8_t[size]);
  memcpy(raw.get(), data, size);

  static VocChainDecoder decoder;
  VocDecoderReset(&decoder);
  DecodeWithinBudget(&decoder, chain.get(), chain_bytes);
  DecodeWithinBudget(&decoder, chain.get(), chain_bytes);
  VocDecoderReset(&decoder);
  DecodeWithinBudget(&decoder, raw.get(), count);

  static uint16_t status_word;
  VoiceRenderReset();
  VoiceRenderSetStatusWord(&status_word);
  RenderWithinBudget(chain.get(), chain_bytes, &status_word);
  RenderWithinBudget(chain.get(), chain_bytes, &status_word);
  VoiceRenderStop();
  Check(VoiceRenderStatus() == 0);
  VoiceRenderSetStatusWord(nullptr);
  return 0;
}
