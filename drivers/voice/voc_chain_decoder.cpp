// The VOC block chain decoder; the format is described in the header.
#include "drivers/voice/voc_chain_decoder.h"

namespace {

// The count bytes of the chain at position, or nullptr when they are not
// to be had: past the window of a chain in memory, or a failed fill.
const uint8_t* ChainBytes(VocChainDecoder* decoder, uint32_t position, uint32_t count) {
  // Any refill overwrites the window, so a returned pointer holds only until the next call here. A
  // chain in memory starts at 0 with all its bytes at hand, and so is answered from this test or
  // not at all.
  if (position >= decoder->window_start &&
      position - decoder->window_start + count <= decoder->window_bytes) {
    return decoder->chain + (position - decoder->window_start);
  }
  // The test lets position equal the chain length, which keeps the subtraction below from
  // wrapping; position past the end is refused before it.
  if (decoder->fill == nullptr || count > decoder->window_capacity ||
      position > decoder->chain_length_bytes) {
    return nullptr;
  }
  const uint32_t left = decoder->chain_length_bytes - position;
  // The fill is asked for as much as the window takes, not just for count, so the byte-by-byte
  // reads of DecodeSoundData cost one fill per window. With 100 bytes left and a 512-byte window
  // it asks for 100.
  const uint16_t wanted =
      left < decoder->window_capacity ? static_cast<uint16_t>(left) : decoder->window_capacity;
  decoder->chain = decoder->window;
  decoder->window_start = position;
  decoder->window_bytes = decoder->fill(position, decoder->window, wanted);
  // Short of wanted means the read failed; short of count alone can also mean the chain simply
  // ends here. Only the first sets fill_failed, so a caller can tell a cut chain from a read
  // error.
  if (decoder->window_bytes < wanted) decoder->fill_failed = true;
  if (decoder->window_bytes < count) return nullptr;
  return decoder->window;
}

bool CodecIsAdpcm(uint16_t codec) {
  return codec == kVocCodecAdpcm4 || codec == kVocCodecAdpcm26 || codec == kVocCodecAdpcm2;
}

uint32_t CodesPerByte(uint16_t codec) {
  switch (codec) {
    case kVocCodecAdpcm4:
      return 2;
    case kVocCodecAdpcm26:
      return 3;
    default:
      return 4;
  }
}

// The code_index-th code of byte, as the codec packs them (high bits first;
// the 2.6-bit third code is the low two bits shifted up, its own low bit 0).
uint8_t CodeOfByte(uint16_t codec, uint8_t byte, uint32_t code_index) {
  // For example, the 2.6-bit byte 0xB6 (10110110) gives 101 = 5, then 101 = 5, then the low bits
  // 10 shifted up to 100 = 4.
  switch (codec) {
    case kVocCodecAdpcm4:
      return code_index == 0 ? byte >> 4 : byte & 0x0F;
    case kVocCodecAdpcm26:
      if (code_index == 0) return byte >> 5;
      if (code_index == 1) return (byte >> 2) & 0x07;
      return static_cast<uint8_t>((byte & 0x03) << 1);
    default:
      return (byte >> (6 - 2 * code_index)) & 0x03;
  }
}

int16_t Unsigned8ToLinear(uint8_t sample) {
  // Moves the midpoint 128 to 0 and scales to 16 bits: 0 gives -32768 and 255 gives 32512, so
  // nothing overflows.
  return static_cast<int16_t>((static_cast<int32_t>(sample) - 128) * 256);
}

// Where the decoded samples of one VocDecodeNext call go: whole frames only;
// a stereo frame's left sample waits in the format state for its right one.
struct FrameSink {
  int16_t* frames;
  uint32_t max_frames;
  uint32_t frames_written;
  uint32_t channels;
  VocFormatState* state;
};

bool SinkFull(const FrameSink& sink) {
  return sink.frames_written >= sink.max_frames;
}

// Has no bounds test of its own: the caller checks SinkFull before each sample. One sample
// completes at most one frame, so that check is enough for stereo too, where the left sample takes
// no room in frames.
void SinkSample(FrameSink* sink, int16_t sample) {
  if (sink->channels == 1) {
    sink->frames[sink->frames_written++] = sample;
    return;
  }
  if (!sink->state->has_half_frame) {
    sink->state->has_half_frame = true;
    sink->state->half_frame_sample = sample;
    return;
  }
  int16_t* frame = sink->frames + 2 * sink->frames_written;
  frame[0] = sink->state->half_frame_sample;
  frame[1] = sample;
  sink->state->has_half_frame = false;
  ++sink->frames_written;
}

void EndChain(VocChainDecoder* decoder);

void DecodeSoundData(VocChainDecoder* decoder, FrameSink* sink) {
  const uint16_t codec = decoder->state.format.codec;
  while (!SinkFull(*sink) && decoder->data_position < decoder->data_end) {
    // A 16-bit sample is asked for as two bytes at once, so one that straddles the window's end
    // makes ChainBytes refill from its first byte instead of being read half from outside the
    // window.
    const bool pair = codec == kVocCodecPcm16 && decoder->data_end - decoder->data_position >= 2;
    const uint8_t* at = ChainBytes(decoder, decoder->data_position, pair ? 2 : 1);
    if (at == nullptr) {
      // Frames already in the sink are not lost: VocDecodeNext still returns them as a piece, and
      // the end is reported by the call after it.
      EndChain(decoder);
      return;
    }
    const uint8_t byte = *at;
    switch (codec) {
      case kVocCodecPcm8:
        SinkSample(sink, Unsigned8ToLinear(byte));
        ++decoder->data_position;
        break;
      case kVocCodecAlaw:
        SinkSample(sink, VocAlawToLinear(byte));
        ++decoder->data_position;
        break;
      case kVocCodecMulaw:
        SinkSample(sink, VocMulawToLinear(byte));
        ++decoder->data_position;
        break;
      case kVocCodecPcm16:
        if (decoder->data_end - decoder->data_position < 2) {
          decoder->data_position = decoder->data_end;  // an odd last byte
          break;
        }
        SinkSample(sink, static_cast<int16_t>(VocReadLe16(at)));
        decoder->data_position += 2;
        break;
      default: {  // ADPCM
        const uint8_t code = CodeOfByte(codec, byte, decoder->code_index);
        const uint8_t sample = VocAdpcmDecodeCode(&decoder->state.adpcm, codec, code);
        SinkSample(sink, Unsigned8ToLinear(sample));
        // The position stays on the byte until its last code is used, so a sink that fills in
        // mid-byte loses nothing. If a 4-bit byte's first code fills it, the next call reads the
        // same byte again and takes code 1.
        if (++decoder->code_index == CodesPerByte(codec)) {
          decoder->code_index = 0;
          ++decoder->data_position;
        }
        break;
      }
    }
  }
  // Leaving the segment open past its data would make VocDecodeNext come back here for ever;
  // clearing it sends the walk on to the next block header.
  if (decoder->data_position >= decoder->data_end) decoder->segment = kVocSegmentNone;
}

void DecodeSilence(VocChainDecoder* decoder, FrameSink* sink) {
  // Fills the room left or the silence left, whichever is less. A silence of 1000 frames asked for
  // 512 at a time comes out as 512 and then 488, and only the second call closes the segment.
  uint32_t frames = sink->max_frames - sink->frames_written;
  if (frames > decoder->silence_frames_left) frames = decoder->silence_frames_left;
  int16_t* silent = sink->frames + sink->frames_written * sink->channels;
  for (uint32_t n = 0; n < frames * sink->channels; ++n) silent[n] = 0;
  sink->frames_written += frames;
  decoder->silence_frames_left -= frames;
  if (decoder->silence_frames_left == 0) decoder->segment = kVocSegmentNone;
}

// Begins decoding data_length bytes at data as a new sound in format.
void BeginSound(VocChainDecoder* decoder, const VocFormat& format, uint32_t data,
                uint32_t data_length) {
  // Charged before the codec is looked at, so a sound that is then skipped as unknown still counts
  // toward the driver's work budget.
  decoder->walk_work += voice_driver::kBeginWork;
  VocFormatState* state = &decoder->state;
  state->format_known = true;
  state->format = format;
  // A left sample waiting from an earlier sound must not pair with this sound's first sample,
  // which would swap the channels from there on. Only a continuation keeps it.
  state->has_half_frame = false;
  if (!VocCodecIsKnown(format.codec)) return;  // skipped; a continuation is too
  if (CodecIsAdpcm(format.codec)) {
    if (data_length == 0) return;
    // The reference byte is taken off the front of the data: an ADPCM block with 98 bytes after
    // its format fields plays 97 bytes of codes. With no data at all the old predictor is left as
    // it was.
    const uint8_t* reference = ChainBytes(decoder, data, 1);
    if (reference == nullptr) {
      EndChain(decoder);
      return;
    }
    state->adpcm.reference = *reference;
    state->adpcm.level = 0;
    ++data;
    --data_length;
  }
  decoder->segment = kVocSegmentSound;
  decoder->data_position = data;
  decoder->data_end = data + data_length;
  decoder->code_index = 0;
  // Counts only sounds with something to decode. An empty one, or an ADPCM block holding just its
  // reference, must not keep a repeat loop alive.
  if (data_length > 0) ++decoder->sounds_begun;
}

// Closes the walk but leaves the format state alone, so the next chain may still open with a
// continuation. Clearing segment matters as much as chain_ended, because VocDecodeNext looks at
// the segment first.
void EndChain(VocChainDecoder* decoder) {
  decoder->chain_ended = true;
  decoder->segment = kVocSegmentNone;
  decoder->repeat_depth = 0;
  decoder->repeats_ignored = 0;
}

// Steps over the block at position. Returns true with *marker set when the
// block is a marker to report.
bool StepBlock(VocChainDecoder* decoder, uint16_t* marker) {
  // The header and the longest block's fields (type 9: 12 bytes) at once.
  const uint32_t left = decoder->position < decoder->chain_length_bytes
                            ? decoder->chain_length_bytes - decoder->position
                            : 0;
  // Near the end of the chain only what is left is asked for; a fixed 16 would refuse a short last
  // block. With 6 bytes left it asks for 6, enough for a marker with its 2-byte value.
  const uint8_t* header =
      ChainBytes(decoder, decoder->position, left < kVocBlockHeaderBytes + 12 ? left : 16);
  VocBlockAt block;
  if (header == nullptr || VocFindBlock(header, left, 0, &block) != kVocFoundBlock) {
    EndChain(decoder);
    return false;
  }
  const uint8_t type = block.type;
  const uint32_t payload_length = block.payload_bytes;
  // The payload position is worked out from the block's own start, so it must come before position
  // moves on. Moving on before the switch lets each case skip its block with a plain break, while
  // the end of a repeat can still overwrite position.
  const uint32_t payload = decoder->position + block.payload_position;
  decoder->position += block.next_position;
  // These bytes may lie in the window, which BeginSound can refill when it fetches an ADPCM
  // reference. Each case therefore reads its fields before calling it.
  const uint8_t* bytes = header + kVocBlockHeaderBytes;
  VocFormatState* state = &decoder->state;

  switch (type) {
    case kVocBlockSound: {
      if (payload_length < 2) break;
      VocFormat format;
      // The block's own two format bytes are ignored here but still stepped over, hence payload +
      // 2 on both paths. The pending mark is cleared so that the extended format serves one sound
      // only.
      if (state->extended_pending) {
        format.channels = state->extended_mode == 1 ? 2 : 1;
        format.rate_hz = VocRateFromExtended(state->extended_time_constant16, format.channels);
        format.codec = state->extended_pack;
        state->extended_pending = false;
      } else {
        format.channels = 1;
        format.rate_hz = VocRateFromTimeConstant(bytes[0]);
        format.codec = bytes[1];
      }
      BeginSound(decoder, format, payload + 2, payload_length - 2);
      break;
    }
    case kVocBlockContinuation:
      // With no format, or after a sound that was skipped, there is nothing to go on with.
      // Otherwise the predictor, step level and waiting left sample are deliberately left
      // untouched, so the waveform joins without a step.
      if (!state->format_known || !VocCodecIsKnown(state->format.codec)) break;
      decoder->walk_work += voice_driver::kBeginWork;
      decoder->segment = kVocSegmentSound;
      decoder->data_position = payload;
      decoder->data_end = payload + payload_length;
      decoder->code_index = 0;
      if (payload_length > 0) ++decoder->sounds_begun;
      break;
    case kVocBlockSilence: {
      if (payload_length < 3) break;
      decoder->walk_work += voice_driver::kBeginWork;
      state->has_half_frame = false;
      decoder->segment = kVocSegmentSilence;
      // Widened before the addition, so the count runs from 1 to 65536 and is never 0; a stored 99
      // gives 100 frames.
      decoder->silence_frames_left = static_cast<uint32_t>(VocReadLe16(bytes)) + 1;
      decoder->silence_format.rate_hz = VocRateFromTimeConstant(bytes[2]);
      // Silence keeps the channel count of the last sound, so when the rates match too the voice
      // driver's SameFormat holds and the same converter goes on. It has its own format record, as
      // a later continuation still needs the sound's.
      decoder->silence_format.channels = state->format_known ? state->format.channels : 1;
      decoder->silence_format.codec = kVocCodecPcm16;
      ++decoder->sounds_begun;
      break;
    }
    case kVocBlockMarker: {
      if (payload_length < 2) break;
      const uint16_t value = VocReadLe16(bytes);
      // 0 and 0xFFFF are the driver's own idle and busy words.
      if (value == 0 || value == 0xFFFF) break;
      *marker = value;
      // The position is already past the marker, so the next call goes on with the block behind
      // it.
      return true;
    }
    case kVocBlockRepeat:
      if (payload_length < 2) break;
      // A loop too deep for the stack is only counted, so that its end block is matched with it
      // and does not close the innermost loop kept.
      if (decoder->repeat_depth == kVocRepeatDepth) {
        ++decoder->repeats_ignored;
        break;
      }
      // The position already points behind this block, at the body's first block, so jumping back
      // does not open the loop again.
      decoder->repeats[decoder->repeat_depth].loop_start = decoder->position;
      decoder->repeats[decoder->repeat_depth].passes_left =
          decoder->endless_plays_once && VocReadLe16(bytes) == kVocRepeatEndless
              ? 0
              : VocReadLe16(bytes);
      decoder->repeats[decoder->repeat_depth].sounds_at_pass_start = decoder->sounds_begun;
      ++decoder->repeat_depth;
      break;
    case kVocBlockEndRepeat: {
      if (decoder->repeats_ignored > 0) {
        --decoder->repeats_ignored;
        break;
      }
      if (decoder->repeat_depth == 0) break;
      VocRepeat* repeat = &decoder->repeats[decoder->repeat_depth - 1];
      // Tested before the passes, so even an endless loop is left if its body only holds markers
      // or text; such markers are reported once, not once per pass.
      if (repeat->sounds_at_pass_start == decoder->sounds_begun) {
        --decoder->repeat_depth;  // a pass without sound: the loop is left
        break;
      }
      repeat->sounds_at_pass_start = decoder->sounds_begun;
      if (repeat->passes_left == kVocRepeatEndless) {
        decoder->position = repeat->loop_start;
      } else if (repeat->passes_left > 0) {
        // The stored count is of passes after the first. A count of 2 goes to 1 and jumps, to 0
        // and jumps, then falls through to the pop: three passes in all.
        --repeat->passes_left;
        decoder->position = repeat->loop_start;
      } else {
        --decoder->repeat_depth;
      }
      break;
    }
    case kVocBlockExtended:
      if (payload_length < 4) break;
      state->extended_pending = true;
      state->extended_time_constant16 = VocReadLe16(bytes);
      state->extended_pack = bytes[2];
      state->extended_mode = bytes[3];
      break;
    case kVocBlockNewFormat: {
      if (payload_length < 12) break;
      VocFormat format;
      format.rate_hz = VocClampRate(VocReadLe32(bytes));
      format.channels = bytes[5];
      format.codec = VocReadLe16(bytes + 6);
      if (format.channels != 1 && format.channels != 2) {
        // Unplayable: skipped, and so is any continuation of it.
        format.channels = 1;
        format.codec = 0xFFFF;
      }
      BeginSound(decoder, format, payload + 12, payload_length - 12);
      break;
    }
    default:  // 5 text and every unknown type
      break;
  }
  return false;
}

}  // namespace

uint32_t VocClampRate(uint64_t rate_hz) {
  if (rate_hz < kVocMinRateHz) return kVocMinRateHz;
  if (rate_hz > kVocMaxRateHz) return kVocMaxRateHz;
  return static_cast<uint32_t>(rate_hz);
}

uint32_t VocRateFromTimeConstant(uint8_t time_constant) {
  // The divisor runs from 1 to 256, never 0. A constant of 166 gives 1000000 / 90 = 11111 Hz.
  return VocClampRate(1000000u / (256u - time_constant));
}

uint32_t VocRateFromExtended(uint16_t time_constant16, uint32_t channels) {
  // The constant covers all channels together, so the count divides the rate: 59732 in stereo
  // gives 256000000 / (2 x 5804) = 22053 Hz. The count must not be 0; StepBlock passes 1 or 2.
  return VocClampRate(256000000u / (channels * (65536u - time_constant16)));
}

bool VocCodecIsKnown(uint16_t codec) {
  switch (codec) {
    case kVocCodecPcm8:
    case kVocCodecAdpcm4:
    case kVocCodecAdpcm26:
    case kVocCodecAdpcm2:
    case kVocCodecPcm16:
    case kVocCodecAlaw:
    case kVocCodecMulaw:
      return true;
    default:
      return false;
  }
}

// G.711 A-law: the code, its even bits inverted, is a sign, a 3-bit segment
// and a 4-bit mantissa; segment 0 is linear, each later one doubles the step.
int16_t VocAlawToLinear(uint8_t code) {
  const uint8_t value = code ^ 0x55;
  const uint32_t segment = (value >> 4) & 0x07;
  int32_t magnitude = (value & 0x0F) << 4;
  if (segment == 0) {
    // Adds half a step, so the result sits in the middle of its interval: code 0xD5 gives 8 and
    // 0x55 gives -8, never 0.
    magnitude += 8;
  } else {
    // 0x108 is the leading one that later segments imply (0x100) plus the half step. Code 0xAA has
    // segment 7 and mantissa 15: (240 + 264) << 6 = 32256, the largest value.
    magnitude = (magnitude + 0x108) << (segment - 1);
  }
  return static_cast<int16_t>((value & 0x80) ? magnitude : -magnitude);
}

// G.711 mu-law: the code, inverted, is a sign, a 3-bit exponent and a 4-bit
// mantissa over a bias of 0x84.
int16_t VocMulawToLinear(uint8_t code) {
  const uint8_t value = static_cast<uint8_t>(~code);
  const int32_t biased = (((value & 0x0F) << 3) + 0x84) << ((value >> 4) & 0x07);
  // After the inversion a set top bit means negative, the reverse of A-law. Code 0xFF gives 132 -
  // 132 = 0; code 0x00 gives 132 - (252 << 7) = -32124.
  return static_cast<int16_t>((value & 0x80) ? 0x84 - biased : biased - 0x84);
}

uint8_t VocAdpcmDecodeCode(VocAdpcmState* state, uint16_t codec, uint8_t code) {
  static const uint8_t kSteps4[] = {1, 2, 4, 8};
  static const uint8_t kSteps26[] = {1, 2, 4, 8, 10};
  static const uint8_t kSteps2[] = {1, 2, 4, 8, 16, 32};
  const uint8_t* steps;
  uint32_t top_level, sign_bit, magnitude_mask, raise_from;
  switch (codec) {
    case kVocCodecAdpcm4:
      steps = kSteps4, top_level = 3, sign_bit = 0x08, magnitude_mask = 0x07, raise_from = 5;
      break;
    case kVocCodecAdpcm26:
      steps = kSteps26, top_level = 4, sign_bit = 0x04, magnitude_mask = 0x03, raise_from = 3;
      break;
    default:
      steps = kSteps2, top_level = 5, sign_bit = 0x02, magnitude_mask = 0x01, raise_from = 1;
      break;
  }
  // The level indexes the step table, whose length depends on the codec, so a state left by a
  // codec with more levels must be cut down first.
  if (state->level > top_level) state->level = static_cast<uint8_t>(top_level);
  const int32_t magnitude = code & magnitude_mask;
  // A 4-bit code 0x0B at level 1 has magnitude 3 and its sign bit set: (7 x 2) >> 1 = 7, so a
  // reference of 128 falls to 121. The level stays, as 3 is neither 0 nor at least 5.
  const int32_t delta = ((2 * magnitude + 1) * steps[state->level]) >> 1;
  int32_t sample = state->reference + ((code & sign_bit) ? -delta : delta);
  if (sample < 0) sample = 0;
  if (sample > 255) sample = 255;
  state->reference = static_cast<uint8_t>(sample);
  if (magnitude == 0 && state->level > 0) {
    --state->level;
  } else if (static_cast<uint32_t>(magnitude) >= raise_from && state->level < top_level) {
    ++state->level;
  }
  return state->reference;
}

// Clears endless_plays_once and walk_work as well, so a caller that wants endless loops played
// once sets that flag after the reset. Starting a chain changes neither.
void VocDecoderReset(VocChainDecoder* decoder) {
  *decoder = VocChainDecoder{};
  // 128 is the midpoint of unsigned 8-bit sound, which Unsigned8ToLinear turns into 0.
  decoder->state.adpcm.reference = 128;
  decoder->chain_ended = true;
}

void VocDecoderStartChain(VocChainDecoder* decoder, const uint8_t* chain, uint32_t length_bytes) {
  decoder->chain = chain;
  decoder->chain_length_bytes = chain == nullptr ? 0 : length_bytes;
  decoder->window_start = 0;
  decoder->window_bytes = decoder->chain_length_bytes;
  decoder->fill = nullptr;
  decoder->fill_failed = false;
  decoder->position = 0;
  decoder->chain_ended = chain == nullptr;
  decoder->segment = kVocSegmentNone;
  decoder->repeat_depth = 0;
  decoder->repeats_ignored = 0;
}

void VocDecoderStartWindowedChain(VocChainDecoder* decoder, uint32_t length_bytes,
                                  VocChainFill fill, uint8_t* window, uint16_t capacity) {
  // The plain start clears fill and counts the whole length as at hand, so the window's fields
  // must be set after it. A window_bytes of 0 makes the first header read call the fill.
  VocDecoderStartChain(decoder, window, length_bytes);
  decoder->window_bytes = 0;
  decoder->fill = fill;
  decoder->window = window;
  decoder->window_capacity = capacity;
}

void VocDecoderDropChain(VocChainDecoder* decoder) {
  decoder->chain = nullptr;
  decoder->chain_length_bytes = 0;
  decoder->window_bytes = 0;
  decoder->fill = nullptr;
  decoder->position = 0;
  // Also closes any block half decoded. Without that the next VocDecodeNext would go on in a
  // segment whose bytes are gone.
  EndChain(decoder);
}

VocPiece VocDecodeNext(VocChainDecoder* decoder, int16_t* frames, uint32_t max_frames) {
  VocPiece piece = {};
  // Only block headers count as steps. A segment that gives no frame has been closed, so the next
  // turn moves on to a header or to the end and the loop still finishes.
  for (uint32_t steps = 0; steps < kVocBlockStepsPerCall;) {
    if (decoder->segment != kVocSegmentNone) {
      // With no room for a frame the segment could neither advance nor close, so the call returns
      // with the decoder unchanged.
      if (max_frames == 0) {
        piece.kind = kVocPieceIdle;
        return piece;
      }
      const bool silence = decoder->segment == kVocSegmentSilence;
      const VocFormat format = silence ? decoder->silence_format : decoder->state.format;
      FrameSink sink = {frames, max_frames, 0, format.channels, &decoder->state};
      if (silence) {
        DecodeSilence(decoder, &sink);
      } else {
        DecodeSoundData(decoder, &sink);
      }
      if (sink.frames_written > 0) {
        piece.kind = kVocPieceSound;
        piece.format = format;
        piece.frames = sink.frames_written;
        piece.silence = silence;
        return piece;
      }
      continue;  // a block with nothing to play (or only half a frame)
    }
    if (decoder->chain_ended) {
      piece.kind = kVocPieceEnd;
      return piece;
    }
    ++steps;
    decoder->walk_work += voice_driver::kBlockWork;
    uint16_t marker = 0;
    if (StepBlock(decoder, &marker)) {
      piece.kind = kVocPieceMarker;
      piece.marker_value = marker;
      return piece;
    }
  }
  piece.kind = kVocPieceIdle;
  return piece;
}
