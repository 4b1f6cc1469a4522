// The DOS converter's inputs, read through DOS file services in fixed
// memory: a PCM WAV file (wav_header.h) or a VOC file (formats/voc.h). Each
// hands on pieces of signed 16-bit frames, each piece in one format; a VOC
// file may change its rate and channels from block to block.
//
// A VOC file's block chain is read by the one chain walker
// (drivers/voice/voc_chain_decoder.h) through a window onto the file, so
// it is read as the voice driver plays it: every block type and codec,
// repeats nested 8 deep, except that a repeat that loops for ever plays
// its body once, as a page sound must end.
#pragma once

#include <stdint.h>

#include "drivers/voice/voc_chain_decoder.h"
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
  // Refused as a kind of file this reader does not take (no WAV or VOC, a
  // WAV neither 8- nor 16-bit PCM or of more channels), which a host's
  // library may read.
  bool other_kind;
  // WAV: the data chunk's format and what is left of it.
  uint32_t rate_hz;
  uint16_t channels;
  uint16_t bits;
  bool has_format;
  uint32_t data_left_bytes;
  // VOC: where the chain starts in the file, its walker (whose window is
  // raw), and the DOS error of a failed read of the window.
  uint32_t chain_start;
  VocChainDecoder walker;
  uint16_t read_error;
  uint8_t raw[kInputReadBytes];
  int16_t samples[kInputPieceFrames * 2];
};

extern PageInput PageInputState;

// Opens name and reads its header; false with the message in *error (a
// device, a FIFO or a pipe is refused before it is opened).
bool OpenPageInput(const char* name, ShortText* error);
PageRead ReadPagePiece(PcmPiece* piece, ShortText* error);
void ClosePageInput();
// The text of a DOS error for a message ("access denied", ...).
const char* DosErrorText(uint16_t error);
