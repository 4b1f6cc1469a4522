// Builds CMF files for the tests; see cmf_writer.h.
#include "tests/support/cmf_writer.h"

#include <algorithm>

namespace {

// Stores the low byte first, so 0x0128 goes out as 28 01. It overwrites two bytes that must
// already be there, which is why BuildCmfFile sizes the header before its first call.
void PutWord(std::string* out, size_t at, uint16_t value) {
  (*out)[at] = static_cast<char>(value & 0xFF);
  (*out)[at + 1] = static_cast<char>(value >> 8);
}

std::string Bytes(std::initializer_list<uint8_t> bytes) {
  std::string out;
  for (uint8_t b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// A note-on with velocity 0 acts as a note-off in MIDI, so it does not count here and
// CmfEventsFromTimes sorts it with the releases.
bool IsNoteOn(const std::string& bytes) {
  if (bytes.size() < 3) return false;
  uint8_t status = static_cast<uint8_t>(bytes[0]);
  return (status & 0xF0) == 0x90 && bytes[2] != 0;
}

}  // namespace

// Works from the lowest 7 bits up, putting each higher group in front. Only the last byte has its
// top bit clear, which marks the end. For 200 (0xC8) the low group is 0x48 and 1 remains, giving
// 81 48. Zero skips the loop and still gives one byte, 00.
std::string CmfVarLength(uint32_t value) {
  std::string out(1, static_cast<char>(value & 0x7F));
  value >>= 7;
  while (value > 0) {
    out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    value >>= 7;
  }
  return out;
}

// The channel is masked so that it cannot spill into the event type; key and velocity go out as
// given, so callers keep them below 0x80.
std::string CmfNoteOn(uint8_t channel, uint8_t key, uint8_t velocity) {
  return Bytes({static_cast<uint8_t>(0x90 | (channel & 0x0F)), key, velocity});
}

std::string CmfNoteOff(uint8_t channel, uint8_t key, uint8_t velocity) {
  return Bytes({static_cast<uint8_t>(0x80 | (channel & 0x0F)), key, velocity});
}

std::string CmfProgramChange(uint8_t channel, uint8_t program) {
  return Bytes({static_cast<uint8_t>(0xC0 | (channel & 0x0F)), program});
}

std::string CmfController(uint8_t channel, uint8_t control, uint8_t value) {
  return Bytes({static_cast<uint8_t>(0xB0 | (channel & 0x0F)), control, value});
}

// Sends 14 bits, the low 7 first: the centre value 0x2000 becomes 00 40. Higher bits are dropped.
std::string CmfPitchBend(uint8_t channel, uint16_t value) {
  return Bytes({static_cast<uint8_t>(0xE0 | (channel & 0x0F)), static_cast<uint8_t>(value & 0x7F),
                static_cast<uint8_t>((value >> 7) & 0x7F)});
}

// The length counts only the data given. No closing F7 is added, so a test that wants one puts it
// in the data.
std::string CmfSysEx(const std::string& data) {
  return std::string(1, static_cast<char>(0xF0)) + CmfVarLength(data.size()) + data;
}

std::string CmfMetaEvent(uint8_t type, const std::string& data) {
  return Bytes({0xFF, type}) + CmfVarLength(data.size()) + data;
}

std::string CmfEndOfTrack() {
  return CmfMetaEvent(0x2F, "");
}

std::string CmfInstrumentRecord(std::initializer_list<uint8_t> bytes) {
  std::string record = Bytes(bytes);
  // Pads a short list with zeros and also cuts a list longer than 16 bytes.
  record.resize(16, '\0');
  return record;
}

std::string CmfMusicData(const std::vector<CmfEvent>& events) {
  std::string out;
  for (const CmfEvent& event : events) out += CmfVarLength(event.delta_ticks) + event.bytes;
  return out;
}

// Counts 16 bytes a record, so three records give 40 + 48 = 88. BuildCmfFile appends the records
// unchanged, so the result holds only if each is exactly 16 bytes long.
uint32_t CmfMusicStart(const CmfFileParts& parts) {
  return kCmfHeaderBytes + 16 * static_cast<uint32_t>(parts.instruments.size());
}

std::string BuildCmfFile(const CmfFileParts& parts) {
  std::string file(kCmfHeaderBytes, '\0');
  file.replace(0, 4, "CTMF");
  PutWord(&file, 0x04, parts.version);
  PutWord(&file, 0x06, parts.instrument_offset.value_or(kCmfHeaderBytes));
  // The field has 16 bits: 4093 records (offset 65528) are the most whose offset fits.
  PutWord(&file, 0x08, parts.music_offset.value_or(static_cast<uint16_t>(CmfMusicStart(parts))));
  PutWord(&file, 0x0A, parts.ticks_per_quarter);
  PutWord(&file, 0x0C, parts.ticks_per_second);
  for (const CmfEvent& event : parts.events) {
    uint8_t status = event.bytes.empty() ? 0 : static_cast<uint8_t>(event.bytes[0]);
    // One byte per channel from 0x14 to 0x23: a status of 0x92 marks channel 2 at 0x16. Statuses
    // from 0xF0 up carry no channel, and an empty event or one starting with a data byte marks
    // nothing.
    if (status >= 0x80 && status < 0xF0) file[0x14 + (status & 0x0F)] = 1;
  }
  // A count set by the test changes this field alone; the records written and the default music
  // offset still follow the real list.
  uint16_t count = parts.instrument_count.value_or(static_cast<uint16_t>(parts.instruments.size()));
  if (parts.version == 0x0100) {
    file[0x24] = static_cast<char>(count & 0xFF);
  } else {
    PutWord(&file, 0x24, count);
    PutWord(&file, 0x26, 120);
  }
  for (const std::string& record : parts.instruments) file += record;
  return file + CmfMusicData(parts.events);
}

std::string BuildCmfFileCutInsideLastEvent(const CmfFileParts& parts) {
  std::string file = BuildCmfFile(parts);
  if (parts.events.empty()) return file;
  const CmfEvent& last = parts.events.back();
  // Relies on the last event ending the file. A three-byte event loses two bytes; one of a single
  // byte or none has nothing to cut, so the file comes back whole.
  size_t cut = last.bytes.size() > 1 ? last.bytes.size() - 1 : 0;
  return file.substr(0, file.size() - cut);
}

std::vector<CmfEvent> CmfEventsFromTimes(std::vector<CmfTimedEvent> timed) {
  std::stable_sort(timed.begin(), timed.end(), [](const CmfTimedEvent& a, const CmfTimedEvent& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    // Everything that is not a note-on goes first, so program changes also take effect before
    // notes of the same tick. An end of track would move ahead of them too, so it needs a later
    // tick.
    return !IsNoteOn(a.bytes) && IsNoteOn(b.bytes);
  });
  std::vector<CmfEvent> events;
  uint32_t now = 0;
  for (const CmfTimedEvent& event : timed) {
    // The sort keeps this unsigned subtraction from wrapping. Ticks 0, 96, 96 become deltas 0, 96,
    // 0.
    events.push_back(CmfEvent{event.tick - now, event.bytes});
    now = event.tick;
  }
  return events;
}

std::string MakeExampleCmfTune() {
  enum : uint8_t { kMelody = 0, kBass = 1, kPad = 2 };
  enum : uint32_t { kBeat = 24, kBar = 4 * kBeat };  // 96 ticks a second: one bar a second

  CmfFileParts parts;
  parts.ticks_per_quarter = kBeat;
  parts.ticks_per_second = 96;
  parts.instruments = {
      // a bright bell-like electric piano
      CmfInstrumentRecord({0x01, 0x11, 0x4E, 0x00, 0xF1, 0xF2, 0x52, 0x84, 0x00, 0x00, 0x06}),
      // a round plucked bass
      CmfInstrumentRecord({0x00, 0x01, 0x12, 0x00, 0xF5, 0xF4, 0x73, 0x56, 0x00, 0x00, 0x08}),
      // a soft string pad
      CmfInstrumentRecord({0x61, 0x61, 0x1B, 0x00, 0x54, 0x63, 0x15, 0x26, 0x00, 0x00, 0x0C}),
  };

  std::vector<CmfTimedEvent> timed = {
      {0, CmfProgramChange(kMelody, 0)},
      {0, CmfProgramChange(kBass, 1)},
      {0, CmfProgramChange(kPad, 2)},
  };
  // C, A minor, F, G, then C held: root of the bass, then the chord tones.
  struct Chord {
    uint8_t root;
    uint8_t third;
    uint8_t fifth;
  };
  const Chord chords[] = {{48, 52, 55}, {45, 48, 52}, {41, 45, 48}, {43, 47, 50}, {48, 52, 55}};
  const size_t chord_count = sizeof(chords) / sizeof(chords[0]);
  for (size_t i = 0; i < chord_count; ++i) {
    const Chord& c = chords[i];
    uint32_t start = static_cast<uint32_t>(i) * kBar;
    bool last = i + 1 == chord_count;
    uint32_t length = last ? 2 * kBar : kBar;
    // The root is raised an octave to lie on top: C (48, 52, 55) sounds as 64, 67, 72 on the pad.
    // A minor gives 60, 64, 69, so key 64 is released and struck again at tick 96, and the release
    // has to come first.
    for (uint8_t key : {c.third, c.fifth, static_cast<uint8_t>(c.root + 12)}) {
      timed.push_back({start, CmfNoteOn(kPad, static_cast<uint8_t>(key + 12), 64)});
      timed.push_back({start + length, CmfNoteOff(kPad, static_cast<uint8_t>(key + 12))});
    }
    timed.push_back({start, CmfNoteOn(kBass, static_cast<uint8_t>(c.root - 12), 110)});
    timed.push_back({start + length - 4, CmfNoteOff(kBass, static_cast<uint8_t>(c.root - 12))});
    if (last) {
      timed.push_back({start, CmfNoteOn(kMelody, static_cast<uint8_t>(c.root + 24), 100)});
      timed.push_back({start + length, CmfNoteOff(kMelody, static_cast<uint8_t>(c.root + 24))});
      continue;
    }
    const uint8_t arpeggio[] = {
        static_cast<uint8_t>(c.root + 24), static_cast<uint8_t>(c.third + 24),
        static_cast<uint8_t>(c.fifth + 24), static_cast<uint8_t>(c.third + 24)};
    for (int step = 0; step < 4; ++step) {
      uint32_t at = start + static_cast<uint32_t>(step) * kBeat;
      timed.push_back({at, CmfNoteOn(kMelody, arpeggio[step], step == 0 ? 104 : 88)});
      // Each melody note sounds for 22 of its 24 ticks, leaving a short gap before the next.
      timed.push_back({at + kBeat - 2, CmfNoteOff(kMelody, arpeggio[step])});
    }
  }
  // Five chords with the last held for two bars end at tick 576; the track ends a beat later, at
  // 600, or 6.25 seconds.
  timed.push_back({static_cast<uint32_t>(chord_count + 1) * kBar + kBeat, CmfEndOfTrack()});
  parts.events = CmfEventsFromTimes(timed);
  return BuildCmfFile(parts);
}
