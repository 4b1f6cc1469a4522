// The VOC block chain decoder, the one walker of a block chain: the hosted
// voice driver plays with it, both converters read their VOC input with
// it. It turns a chain into signed 16-bit frames at the sound's own rate,
// piece by piece. Portable and pure: no allocation, no library; the driver
// (voice_driver.cpp) feeds the pieces to its rate converter.
//
// A chain is in memory (the driver's buffer), or read through a window
// (the DOS converter's input file, longer than memory): the decoder asks
// its fill for the bytes at a position and reads nothing but what the
// window then holds.
//
// A chain is what the player hands the driver: block after block, from the
// first block's type byte (the file header is not part of it), in the
// format of formats/voc.h. How the decoder takes each block:
//   1 sound, 9 new format  start a sound in their format
//   2 continuation  goes on in the format of the last sound, ADPCM state
//                   carried on (no reference byte)
//   3 silence       n + 1 sample periods of silence at the block's own rate
//   4 marker        copied to the caller's status word when reached
//   5 text          ignored
//   6, 7 repeat     the body plays count + 1 times, or until output stops
//                   (once where the chain is read to make a page, which
//                   must end); a pass that began no sound or silence ends
//                   the loop
//   8 extended      sets rate, codec and channels of the next type 1, whose
//                   own time constant and pack are then ignored
// An unknown type, an unknown codec and a payload too short for its
// type are skipped by their length, silently. A length that runs past the
// chain's bytes, or a header cut by the end of the bytes, ends the chain:
// nothing outside the bytes handed over is ever read.
//
// Creative ADPCM, as the card's DSP computes it: the first data byte of a
// sound block is a raw 8-bit sample, the reference, which seeds the
// predictor (it is not itself played) and sets the step level to 0. Every
// later byte holds 2 (4-bit), 3 (2.6-bit) or 4 (2-bit) codes, high bits
// first. Each code is a sign bit and a magnitude m:
//   delta = ((2m + 1) x S[level]) / 2, rounded down
//   ref   = clamp(ref +/- delta, 0, 255), which is the sample played
//   level = clamp(level + adapt(m), 0, top level)
// The format state (rate, codec, channels, predictor and level) carries over
// from one chain to the next, so a continuation at the start of the next
// buffer goes on with the same sound.
#pragma once

#include <stdint.h>

#include "drivers/voice/voice_driver_interface.h"
#include "formats/voc.h"

enum : uint32_t {
  // Rates the decoder hands on are held to this range: every rate a card
  // can play lies well inside, and a header outside it (a TC16 of 0xFFFF, a
  // type 9 rate of 0) would otherwise ask the converter for unbounded work.
  kVocMinRateHz = 1000,
  kVocMaxRateHz = 1000000,
  // Nested repeat loops kept; deeper loops play their body once. The same
  // limit as the DOS driver's (voice_driver_interface.h).
  kVocRepeatDepth = voice_driver::kRepeatDepth,
  // Blocks stepped over in one VocDecodeNext call before it gives up the
  // turn, so a loop that produces no sound never spins for ever; the next
  // call goes on where this one stopped.
  kVocBlockStepsPerCall = 64,
};

// --- Pure arithmetic ---------------------------------------------------------
uint32_t VocRateFromTimeConstant(uint8_t time_constant);
uint32_t VocRateFromExtended(uint16_t time_constant16, uint32_t channels);
uint32_t VocClampRate(uint64_t rate_hz);
bool VocCodecIsKnown(uint16_t codec);
int16_t VocAlawToLinear(uint8_t code);
int16_t VocMulawToLinear(uint8_t code);

// Creative 8-bit ADPCM predictor.
struct VocAdpcmState {
  uint8_t reference;  // the last sample, unsigned 8-bit
  uint8_t level;      // step level
};
// Decodes one code of codec (kVocCodecAdpcm4, 26 or 2; a 2.6-bit code is
// given as its 3 bits) and returns the new unsigned 8-bit sample.
uint8_t VocAdpcmDecodeCode(VocAdpcmState* state, uint16_t codec, uint8_t code);

// --- The format that carries over from chain to chain ------------------------
struct VocFormat {
  uint32_t rate_hz;
  uint32_t channels;  // 1 or 2
  uint16_t codec;
};

struct VocFormatState {
  bool format_known;  // a type 1 or 9 has set format (type 2 needs one)
  VocFormat format;
  VocAdpcmState adpcm;
  // A type 8 waiting for its type 1.
  bool extended_pending;
  uint16_t extended_time_constant16;
  uint8_t extended_pack;
  uint8_t extended_mode;
  // A stereo block of an odd sample count leaves its last left sample here
  // for the continuation block that follows.
  bool has_half_frame;
  int16_t half_frame_sample;
};

// --- The decoder ---------------------------------------------------------------
enum VocSegmentKind : uint8_t { kVocSegmentNone, kVocSegmentSound, kVocSegmentSilence };

struct VocRepeat {
  uint32_t loop_start;            // chain position of the first block of the body
  uint16_t passes_left;           // after this one; kVocRepeatEndless for ever
  uint32_t sounds_at_pass_start;  // sounds_begun when this pass began
};

// Reads up to capacity bytes of the chain at position into window; answers
// how many arrived (fewer than asked: the read failed).
typedef uint16_t (*VocChainFill)(uint32_t position, uint8_t* window, uint16_t capacity);

struct VocChainDecoder {
  VocFormatState state;
  // The bytes of the chain at hand, from chain position window_start on:
  // a chain in memory whole (window_start 0); chain == nullptr when none
  // is being played.
  const uint8_t* chain;
  uint32_t chain_length_bytes;
  uint32_t window_start;
  uint32_t window_bytes;
  // A chain read through a window: its fill and buffer; fill == nullptr
  // for a chain in memory. fill_failed: a read failed, the chain ended.
  VocChainFill fill;
  uint8_t* window;
  uint16_t window_capacity;
  bool fill_failed;
  // A repeat count of FFFFh plays the body once: a page must end.
  bool endless_plays_once;
  uint32_t position;  // next block header
  bool chain_ended;
  // The block being decoded.
  VocSegmentKind segment;
  uint32_t data_position;
  uint32_t data_end;
  uint8_t code_index;  // next ADPCM code within data[data_position]
  uint32_t silence_frames_left;
  VocFormat silence_format;
  VocRepeat repeats[kVocRepeatDepth];
  uint32_t repeat_depth;
  // Sound and silence blocks begun so far: a repeat pass that began none
  // ends its loop, as no later pass would make any either.
  uint32_t sounds_begun;
  uint32_t repeats_ignored;  // loops opened beyond the stack
  // The walk's work since the reset in the units of
  // voice_driver_interface.h: kBlockWork for each block stepped over,
  // whatever its type, kBeginWork more for one that begins a sound, a
  // continuation or a silence. The driver bounds a fill's walk by it.
  uint32_t walk_work;
};

enum VocPieceKind : uint8_t {
  kVocPieceSound,   // frames of sound (or silence) in format
  kVocPieceMarker,  // a marker block with marker_value (1..0xFFFE)
  kVocPieceIdle,    // blocks stepped, nothing to report yet: call again
  kVocPieceEnd,     // the chain has ended (or none is loaded)
};

struct VocPiece {
  VocPieceKind kind;
  VocFormat format;  // kVocPieceSound
  uint32_t frames;   // kVocPieceSound: frames written (at least 1)
  bool silence;      // kVocPieceSound: of a silence block
  uint16_t marker_value;
};

// Everything fresh: no format, no chain.
void VocDecoderReset(VocChainDecoder* decoder);
// Starts a chain of length_bytes at chain; the format state stays.
void VocDecoderStartChain(VocChainDecoder* decoder, const uint8_t* chain, uint32_t length_bytes);
// Starts a chain of length_bytes read through fill into window (at least
// 16 bytes, a block's header and fields); the format state stays.
void VocDecoderStartWindowedChain(VocChainDecoder* decoder, uint32_t length_bytes,
                                  VocChainFill fill, uint8_t* window, uint16_t capacity);
// Forgets the chain: its bytes are never read again.
void VocDecoderDropChain(VocChainDecoder* decoder);
// Decodes the next piece: at most max_frames frames (interleaved by the
// piece's channel count) into frames, all of one format.
VocPiece VocDecodeNext(VocChainDecoder* decoder, int16_t* frames, uint32_t max_frames);
