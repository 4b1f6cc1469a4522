// The CMF file loader: reads the whole music file into one DOS block,
// CmfImage, hands its clock rate and instrument table to the FM driver and
// answers the address of the music data, which the driver plays straight
// from the block.
#pragma once

#include <stdint.h>

#include "platform/far_address.h"

// Header fields the loader reads (offsets from the first byte of the file).
enum : uint16_t {
  kCmfInstrumentOffsetField = 6,
  kCmfMusicOffsetField = 8,
  kCmfTicksPerSecondField = 12,
  kCmfInstrumentCountField = 36,
  kCmfHeaderBytes = 38,  // the loader reads nothing of a shorter file
  kCmfInstrumentRecordBytes = 16,
};

// The block that holds the file from offset 0, and how many bytes of the
// file it holds. Taken once, never given back: the driver reads it while
// the music plays.
extern FarAddress CmfImage;
extern uint16_t CmfImageBytes;

// Loads name (used as typed) and answers the music address. Every failure
// prints its line and ends the program.
FarAddress LoadCmfFile(const char* name);

// --- Header fields and the decision rule -----------------------------------
inline uint16_t CmfField(const uint8_t* image, uint16_t offset) {
  return static_cast<uint16_t>(image[offset] | (image[offset + 1] << 8));
}
inline uint16_t InstrumentOffset(const uint8_t* image) {
  return CmfField(image, kCmfInstrumentOffsetField);
}
inline uint16_t MusicOffset(const uint8_t* image) {
  return CmfField(image, kCmfMusicOffsetField);
}
inline uint16_t TicksPerSecond(const uint8_t* image) {
  return CmfField(image, kCmfTicksPerSecondField);
}
inline uint16_t InstrumentCount(const uint8_t* image) {
  return CmfField(image, kCmfInstrumentCountField);
}

// What the loader makes of a loaded image, in the order it finds out: first
// whether the header is there, then the clock (before the clock reaches the
// driver), then the instrument count, then whether table and music lie in
// the file (before the instruments reach the driver).
enum CmfImageVerdict : uint8_t {
  kCmfPlayable,
  kCmfTooShort,            // fewer than 38 bytes
  kCmfNoClockDivisor,      // TicksPerSecond 0 to 18
  kCmfTooManyInstruments,  // InstrumentCount above 128
  kCmfOutsideFile,         // instrument table or music data past the end
};

// Pure: image holds the file's first length_bytes bytes, or at least its
// header (only header fields are read).
CmfImageVerdict JudgeCmfImage(const uint8_t* image, uint32_t length_bytes);
