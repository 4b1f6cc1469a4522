// The Creative Voice File (VOC), as every reader and writer here sees it:
// the player and its walker, the hosted voice driver, the converter, the
// fixtures, the fuzz targets and the benchmarks. All numbers little-endian.
//
// File:
//   offset  0  20 bytes  the signature: "Creative Voice File" and 1Ah,
//                        letter case significant
//   offset 20   2        DataOffset: the file offset of the first block
//   offset 22   2        version, minor byte first (010Ah is 1.10, 0114h 1.20)
//   offset 24   2        the version's check word: ~version + 1234h
//   DataOffset           the block chain, to the end of the file
//
// Block: a type byte and, for every type but 0, a 24-bit length and that
// many payload bytes (length + 4 bytes in all).
//   0 terminator    that one byte; nothing after it is ever played
//   1 sound         time constant TC, pack, samples. Rate 1,000,000 /
//                   (256 - TC), mono; pack 0 8-bit unsigned, 1 4-bit,
//                   2 2.6-bit, 3 2-bit Creative ADPCM (the first sample byte
//                   of a block is the ADPCM reference)
//   2 continuation  samples in the format of the last sound block
//   3 silence       16-bit n, TC: n + 1 sample periods of silence
//   4 marker        16-bit value, reported when playback reaches it
//   5 text          NUL-ended text, not played
//   6 repeat        16-bit count: the blocks up to the next type 7 play
//                   count + 1 times; FFFFh repeats until output stops
//   7 end repeat    no payload
//   8 extended      16-bit TC16, pack, mode (0 mono, 1 stereo): rate, codec
//                   and channels of the next type 1. Rate 256,000,000 /
//                   (channels x (65536 - TC16))
//   9 new format    32-bit rate per channel, bits, channels, 16-bit codec,
//                   4 reserved bytes, samples
// Codecs (the pack of types 1 and 8, the codec of type 9): below. Stereo
// samples interleave left, right.
#pragma once

#include <stdint.h>

enum : uint16_t {
  kVocSignatureBytes = 20,
  kVocDataOffsetField = 20,
  kVocVersionField = 22,
  kVocVersionCheckField = 24,
  kVocFileHeaderBytes = 26,  // the header as written, DataOffset pointing behind it
  kVocVersionCheckBase = 0x1234,
  kVocBlockHeaderBytes = 4,  // type, then the 24-bit length
};

extern const uint8_t kVocSignature[kVocSignatureBytes];

enum VocBlockType : uint8_t {
  kVocBlockTerminator = 0,
  kVocBlockSound = 1,
  kVocBlockContinuation = 2,
  kVocBlockSilence = 3,
  kVocBlockMarker = 4,
  kVocBlockText = 5,
  kVocBlockRepeat = 6,
  kVocBlockEndRepeat = 7,
  kVocBlockExtended = 8,
  kVocBlockNewFormat = 9,
};

enum VocCodec : uint16_t {
  kVocCodecPcm8 = 0,  // 8-bit unsigned
  kVocCodecAdpcm4 = 1,
  kVocCodecAdpcm26 = 2,
  kVocCodecAdpcm2 = 3,
  kVocCodecPcm16 = 4,  // 16-bit signed
  kVocCodecAlaw = 6,
  kVocCodecMulaw = 7,
};

// A repeat count that loops until output stops.
enum : uint16_t { kVocRepeatEndless = 0xFFFF };

// Versions as writers give them: 1.10, and 1.20 (the first with type 9).
enum : uint16_t { kVocVersion110 = 0x010A, kVocVersion120 = 0x0114 };

// --- The page-sound rule --------------------------------------------------------
// A page sound plays from 32 KB buffers, so a block plays whole only when it
// fits one, its 4-byte header included: korvplay refuses a larger block
// ("Too Big to Play") and korvconv never writes one.
enum : uint32_t { kLargestVocBlockBytes = 32768 };

// --- Little-endian fields -------------------------------------------------------
inline uint16_t VocReadLe16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}
inline uint32_t VocReadLe24(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16);
}
inline uint32_t VocReadLe32(const uint8_t* bytes) {
  return VocReadLe24(bytes) | (static_cast<uint32_t>(bytes[3]) << 24);
}
inline void VocWriteLe16(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}
inline void VocWriteLe24(uint8_t* bytes, uint32_t value) {
  VocWriteLe16(bytes, value);
  bytes[2] = static_cast<uint8_t>(value >> 16);
}
inline void VocWriteLe32(uint8_t* bytes, uint32_t value) {
  VocWriteLe24(bytes, value);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}

// --- The header -------------------------------------------------------------------
// True when the first 20 bytes of header are the signature.
bool VocSignatureMatches(const uint8_t* header);
// DataOffset, bytes 20 and 21 of the header.
inline uint16_t VocDataOffset(const uint8_t* header) {
  return VocReadLe16(header + kVocDataOffsetField);
}
// The check word written after version.
inline uint16_t VocVersionCheck(uint16_t version) {
  return static_cast<uint16_t>(~version + kVocVersionCheckBase);
}
// The 26 header bytes: signature, data_offset, version and its check word.
void VocWriteFileHeader(uint8_t* header, uint16_t data_offset, uint16_t version);

// --- Blocks -------------------------------------------------------------------------
// The payload length of the block whose 4-byte header is at block.
inline uint32_t VocBlockLength(const uint8_t* block) {
  return VocReadLe24(block + 1);
}

// One step along a chain in memory: the block at a position.
enum VocBlockFound : uint8_t {
  kVocFoundBlock,       // a whole block: type, payload and the next position
  kVocFoundTerminator,  // a terminator block (or a position at the end)
  kVocFoundCut,         // the header or the payload runs past the chain's bytes
};
struct VocBlockAt {
  uint8_t type;
  uint32_t payload_position;
  uint32_t payload_bytes;
  uint32_t next_position;
};
// Looks at the block at position of a chain of chain_bytes; never reads
// outside those bytes.
VocBlockFound VocFindBlock(const uint8_t* chain, uint32_t chain_bytes, uint32_t position,
                           VocBlockAt* block);
