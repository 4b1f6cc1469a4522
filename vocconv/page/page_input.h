// The DOS converter's inputs, read through DOS file services in fixed
// memory: a PCM WAV file (wav_header.h) or a VOC file (formats/voc.h) of
// any block types but the ADPCM packs. Each hands on pieces of signed
// 16-bit frames, each piece in one format; a VOC file may change its rate
// and channels from block to block.
//
// VOC blocks as read here: sound (1) and continuation (2) with pack 0, the
// extended block (8) giving the next sound block's rate and channels, new
// format (9) with 8-bit unsigned or 16-bit signed PCM, silence (3) as that
// many silent frames, markers (4) and texts (5) skipped, repeats (6 and 7)
// played count + 1 times (an endless one, and one inside another, once;
// a pass from the third on that holds no frames ends it, as every later
// pass would be the same silence).
// Every other block type is skipped by its length; the terminator or the
// end of the file ends the sound.
#pragma once

#include <stdint.h>

#include "platform/dos_services.h"
#include "platform/short_text.h"

// A piece: at most 1024 frames, read as at most 4096 bytes (16-bit stereo).
enum : uint16_t { kInputPieceFrames = 1024, kInputReadBytes = kInputPieceFrames * 4 };

struct PcmPiece {
  uint32_t rate_hz;
  uint16_t channels;  // 1 or 2
  const int16_t* samples;
  uint16_t frames;
};

enum PageRead : uint8_t { kPageReadPiece, kPageReadEnd, kPageReadFailed };

enum PageInputKind : uint8_t { kPageInputWav, kPageInputVoc };

struct PageInput {
  DosHandle handle;
  PageInputKind kind;
  const char* name;
  uint32_t file_bytes;
  // The sound being read: its format, and what is left of it.
  uint32_t rate_hz;
  uint16_t channels;
  uint16_t bits;
  bool has_format;           // a VOC sound block has set the format
  uint32_t data_left_bytes;  // of the WAV data chunk or the VOC block
  uint32_t silence_left_frames;
  uint32_t silence_rate_hz;
  // VOC only: the next block, the extended block's format for the next
  // sound block, the one repeat kept.
  uint32_t next_block;
  bool extended_pending;
  uint32_t extended_rate_hz;
  uint16_t extended_channels;
  bool in_repeat;
  uint32_t repeat_start;
  uint16_t repeats_left;
  uint8_t repeat_pass;     // the pass being read: 1, 2, then 3 for any later one
  bool repeat_pass_heard;  // the pass being read has handed on frames
  uint8_t raw[kInputReadBytes];
  int16_t samples[kInputPieceFrames * 2];
};

extern PageInput PageInputState;

// Opens name and reads its header; false with the message in *error.
bool OpenPageInput(const char* name, ShortText* error);
PageRead ReadPagePiece(PcmPiece* piece, ShortText* error);
void ClosePageInput();
// The text of a DOS error for a message ("access denied", ...).
const char* DosErrorText(uint16_t error);
