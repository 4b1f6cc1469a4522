// The Creative Music File (CMF), as every reader and writer here sees it:
// the player's loader, the hosted FM driver's engine, the fixtures and the
// fuzz targets. All numbers little-endian.
//
// Header (40 bytes as written):
//   offset  0   4  "CTMF"
//   offset  4   2  version (0100h, 0101h)
//   offset  6   2  InstrumentOffset: where the instrument table begins
//   offset  8   2  MusicOffset: where the music data begins; it runs to the
//                  end of the file
//   offset 10   2  ticks per quarter note
//   offset 12   2  TicksPerSecond: the rate of the music's delta-time clock
//   offset 14   6  offsets of the title, composer and remarks (0: none)
//   offset 20  16  the channel-in-use table, one byte a MIDI channel
//   offset 36   2  InstrumentCount (version 0100h: one byte)
//   offset 38   2  the basic tempo
// Instrument table: InstrumentCount records of 16 bytes (the OPL registers
// of one voice, below).
//
// Music data, as the FM sequencer reads it: a stream of events, each
// preceded by a delta time, the number of ticks to wait after the previous
// event (the first counts from the start). A delta is a variable-length
// number, seven bits per byte, most significant first, a set top bit
// meaning another byte follows; at most four bytes are read. An event starts with a status byte
// (top bit set); a channel event whose status equals the previous channel
// event's may leave it out (running status), its first data byte then
// following the delta directly. Events, n being the MIDI channel 0-15:
//   8n key velocity   note off
//   9n key velocity   note on; velocity 0 is a note off
//   An key pressure   ignored
//   Bn control value  controller: 0x66 marker (the value is reported as the
//                     status), 0x67 rhythm mode (0 = off), 0x68 / 0x69 pitch
//                     of the channel up / down by value / 4 sixty-fourths of
//                     a semitone; others ignored
//   Cn program        program change: instrument record program modulo the
//                     instrument count
//   Dn pressure       ignored
//   En lsb msb        pitch bend: read and not applied (the music was made
//                     to sound on a driver that ignores it)
//   F0 / F7 length data   system exclusive, skipped by its variable length
//   FF type length data   meta event, skipped by its length; type 0x2F ends
//                         the music
//   FC                end of the music
// The music also ends where its data ends: an event, delta or length that
// would run past the last byte ends it, and nothing beyond is read.
//
// Instrument records are 16 bytes, the OPL register values of one voice
// (their bits in drivers/fm/opl_registers.h): a modulator and a carrier
// byte for each operator register, then the voice's own, then padding.
//   offset  0  modulator character (20h: AM, vibrato, sustain, KSR, multiple)
//   offset  1  carrier character
//   offset  2  modulator level (40h: key scale level, total level)
//   offset  3  carrier level; a player scales it by each note's velocity
//   offset  4  modulator attack and decay rates (60h)
//   offset  5  carrier attack and decay rates
//   offset  6  modulator sustain level and release rate (80h)
//   offset  7  carrier sustain level and release rate
//   offset  8  modulator waveform (E0h)
//   offset  9  carrier waveform
//   offset 10  feedback and connection of the voice (C0h)
//   offset 11  padding, to offset 15
//
// The music clock is the PC's interval timer: its input clock divided by a
// 16-bit divisor gives TicksPerSecond, so rates of 0 to 18 have no divisor.
#pragma once

#include <stdint.h>

#include "platform/bios_services.h"  // kPitInputClockHz

enum : uint16_t {
  kCmfVersionField = 4,
  kCmfInstrumentOffsetField = 6,
  kCmfMusicOffsetField = 8,
  kCmfTicksPerQuarterField = 10,
  kCmfTicksPerSecondField = 12,
  kCmfChannelTableField = 20,
  kCmfInstrumentCountField = 36,
  kCmfTempoField = 38,
  kCmfHeaderBytes = 40,
  // The header up to and including InstrumentCount: all a player reads.
  kCmfHeaderReadBytes = 38,
  kCmfInstrumentRecordBytes = 16,
};

// The fields of an instrument record, by offset.
enum : uint8_t {
  kCmfModulatorCharacterField = 0,
  kCmfCarrierCharacterField = 1,
  kCmfModulatorLevelField = 2,
  kCmfCarrierLevelField = 3,
  kCmfModulatorAttackDecayField = 4,
  kCmfCarrierAttackDecayField = 5,
  kCmfModulatorSustainReleaseField = 6,
  kCmfCarrierSustainReleaseField = 7,
  kCmfModulatorWaveformField = 8,
  kCmfCarrierWaveformField = 9,
  kCmfFeedbackField = 10,
};

extern const char kCmfSignature[4];

// One 16-bit field of the header at offset.
inline uint16_t CmfField(const uint8_t* header, uint16_t offset) {
  return static_cast<uint16_t>(header[offset] | (header[offset + 1] << 8));
}
inline uint16_t CmfInstrumentOffset(const uint8_t* header) {
  return CmfField(header, kCmfInstrumentOffsetField);
}
inline uint16_t CmfMusicOffset(const uint8_t* header) {
  return CmfField(header, kCmfMusicOffsetField);
}
inline uint16_t CmfTicksPerSecond(const uint8_t* header) {
  return CmfField(header, kCmfTicksPerSecondField);
}
inline uint16_t CmfInstrumentCount(const uint8_t* header) {
  return CmfField(header, kCmfInstrumentCountField);
}

// The timer divisor for ticks_per_second; false when none fits 16 bits.
bool CmfClockDivisor(uint16_t ticks_per_second, uint16_t* divisor);

// --- The image check ---------------------------------------------------------
// The largest image a player loads and an FM driver is handed: what one
// segment holds.
enum : uint32_t { kCmfLargestImageBytes = 0xFFFF };

// What an image is found to be, in the order a loader finds out: first its
// size, then whether the header is there, then the clock (before the clock
// reaches the driver), then the instrument count, then whether table and
// music lie in the file (before the instruments reach the driver).
enum CmfImageVerdict : uint8_t {
  kCmfPlayable,
  kCmfTooLarge,            // more than kCmfLargestImageBytes
  kCmfTooShort,            // fewer than 38 bytes
  kCmfNoClockDivisor,      // TicksPerSecond 0 to 18
  kCmfTooManyInstruments,  // InstrumentCount above max_instruments
  kCmfOutsideFile,         // instrument table or music data past the end
};

// The one check of a CMF image, for the player and every offline user of
// an FM driver. image holds the file's first length_bytes bytes, or at
// least its header (only header fields are read); max_instruments is the
// driver's limit. Pure.
CmfImageVerdict JudgeCmfImage(const uint8_t* image, uint32_t length_bytes,
                              uint16_t max_instruments);
