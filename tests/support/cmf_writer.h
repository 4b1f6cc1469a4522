// Writes Creative Music Files for the tests: a header with its offsets
// worked out, instrument records, and the music data from an event list.
// Every fixture is built here from readable parts, never kept as a blob.
//
// Layout written: the 40-byte header (signature "CTMF", version, instrument
// offset, music offset, ticks per quarter note, ticks per second, no title,
// composer or remarks, the channel-in-use table, the instrument count, a
// tempo), then the instrument records at offset 40, then the music data.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

// One event of the music data: its delta time in ticks and its bytes.
struct CmfEvent {
  uint32_t delta_ticks;
  std::string bytes;
};

// The variable-length form of a delta time or length (7 bits a byte).
std::string CmfVarLength(uint32_t value);

// Event bytes.
std::string CmfNoteOn(uint8_t channel, uint8_t key, uint8_t velocity);
std::string CmfNoteOff(uint8_t channel, uint8_t key, uint8_t velocity = 0);
std::string CmfProgramChange(uint8_t channel, uint8_t program);
std::string CmfController(uint8_t channel, uint8_t control, uint8_t value);
std::string CmfPitchBend(uint8_t channel, uint16_t value);
std::string CmfSysEx(const std::string& data);  // F0, length, data
std::string CmfMetaEvent(uint8_t type, const std::string& data);
std::string CmfEndOfTrack();  // FF 2F 00

// A 16-byte instrument record from its first bytes: modulator/carrier pairs
// for 0x20, 0x40, 0x60, 0x80, 0xE0, then 0xC0; the rest is padding.
std::string CmfInstrumentRecord(std::initializer_list<uint8_t> bytes);

// The music data of an event list: delta, bytes, delta, bytes...
std::string CmfMusicData(const std::vector<CmfEvent>& events);

struct CmfFileParts {
  uint16_t version = 0x0101;  // 0x0100 writes the instrument count as one byte
  uint16_t ticks_per_quarter = 48;
  uint16_t ticks_per_second = 96;
  std::vector<std::string> instruments;      // 16-byte records
  std::optional<uint16_t> instrument_count;  // written count; default: the records given
  std::vector<CmfEvent> events;              // written as given: add CmfEndOfTrack yourself
  // Hostile files: offsets written as given instead of where the parts lie.
  std::optional<uint16_t> instrument_offset;
  std::optional<uint16_t> music_offset;
};

enum : uint32_t { kCmfHeaderBytes = 40 };

std::string BuildCmfFile(const CmfFileParts& parts);
// Where the music data begins in BuildCmfFile(parts) (not the written offset).
uint32_t CmfMusicStart(const CmfFileParts& parts);
// The file cut inside its last event: after that event's delta and first
// byte, so a reader must stop without the rest.
std::string BuildCmfFileCutInsideLastEvent(const CmfFileParts& parts);

// Events at absolute tick times, turned into a delta-timed list. Events at
// the same tick keep their order, except that note-offs go before note-ons.
struct CmfTimedEvent {
  uint32_t tick;
  std::string bytes;
};
std::vector<CmfEvent> CmfEventsFromTimes(std::vector<CmfTimedEvent> timed);

// A short pleasant tune of our own: about six seconds of a chord sequence
// with melody, bass and a soft pad on three instruments, ending with end of
// track.
std::string MakeExampleCmfTune();
