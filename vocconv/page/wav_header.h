// The WAV file as the DOS converter reads it: a RIFF file of form "WAVE",
// a chain of chunks, each an ASCII tag of 4 bytes, a 32-bit length and that
// many bytes, padded to an even length. Two chunks matter:
//   "fmt "  16-bit format tag (1 PCM; FFFEh extensible, whose sub-format's
//           first two bytes say 1 for PCM), channels (16), rate in Hz (32),
//           bytes per second (32), bytes per frame (16), bits per sample
//           (16); an extensible chunk carries 22 bytes more
//   "data"  the frames, channels interleaved: 8-bit samples unsigned,
//           16-bit ones signed; all numbers little-endian
// Every other chunk is skipped. Portable: pure functions over bytes.
#pragma once

#include <stdint.h>

enum : uint16_t {
  kWavRiffHeaderBytes = 12,  // "RIFF", length, "WAVE"
  kWavChunkHeaderBytes = 8,
  kWavMinFormatBytes = 16,
  kWavExtensibleFormatBytes = 40,
};

struct WavPcmFormat {
  uint32_t rate_hz;
  uint16_t channels;     // 1 or 2
  uint16_t bits;         // 8 or 16
  uint16_t frame_bytes;  // channels x bits / 8
};

enum WavFormatVerdict : uint8_t {
  kWavFormatPcm,          // one the converter takes
  kWavFormatNotPcm,       // compressed or floating point
  kWavFormatBadChannels,  // not mono or stereo
  kWavFormatBadBits,      // not 8 or 16 bits
  kWavFormatNoRate,
  kWavFormatCut,  // the chunk is too short for what it says
};

// True when the 12 bytes are a RIFF WAVE header.
bool WavHeaderMatches(const uint8_t* header);
// True when the 4 bytes at tag are the 4 characters of name.
bool WavTagIs(const uint8_t* tag, const char* name);
// Judges a "fmt " chunk of chunk_bytes and fills *format when it is PCM.
WavFormatVerdict WavJudgeFormat(const uint8_t* chunk, uint32_t chunk_bytes, WavPcmFormat* format);
// The verdict as the converter's message says it ("not PCM", ...).
const char* WavVerdictText(WavFormatVerdict verdict);
