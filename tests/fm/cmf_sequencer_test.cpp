// The CMF sequencer against the recording chip: the registers each event
// writes, the end of the music in all its forms, and reads that stay within
// the data. The sequencer reads through the far accessors; every piece of
// data handed to it here is followed in memory by a trap, events that set a
// marker no test uses, so a read past the end it was given shows up as that
// marker.
#include "drivers/fm/cmf_sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/cmf_writer.h"
#include "platform/far_memory.h"
#include "platform/hosted/far_memory_internal.h"
#include "tests/fm/recording_opl_chip.h"

namespace {

constexpr uint8_t kTrapMarker = 0x5A;

// A copy of bytes followed by the trap, mapped at a far address of its own;
// the sequencer is told the length of the bytes alone.
struct TrappedBytes {
  explicit TrappedBytes(const std::string& bytes) : length(static_cast<uint32_t>(bytes.size())) {
    std::string trap;
    for (int i = 0; i < 8; ++i) trap += CmfVarLength(0) + CmfController(0, 0x66, kTrapMarker);
    storage = bytes + trap;
    address = FarAddressOf(storage.data(), static_cast<uint32_t>(storage.size()));
  }
  uint32_t length;
  std::string storage;
  FarAddress address;
};

// Instrument records whose every byte says where it came from.
std::string MarkedInstrument(uint8_t mark) {
  return CmfInstrumentRecord({static_cast<uint8_t>(mark + 0), static_cast<uint8_t>(mark + 1),
                              static_cast<uint8_t>(mark + 2), static_cast<uint8_t>(mark + 3),
                              static_cast<uint8_t>(mark + 4), static_cast<uint8_t>(mark + 5),
                              static_cast<uint8_t>(mark + 6), static_cast<uint8_t>(mark + 7),
                              static_cast<uint8_t>(mark + 8), static_cast<uint8_t>(mark + 9),
                              static_cast<uint8_t>(mark + 10)});
}

class SequencerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each case maps its own data afresh: nothing left from a case before
    // (memory since freed) may stand in the way of a new mapping.
    table_.reset();
    music_.reset();
    FarMemoryForgetRegions();
    sequencer_ = std::make_unique<CmfSequencer>();
    SequencerInit(sequencer_.get(), &chip_, RecordStatus, this);
    status_ = 0;
  }

  void TearDown() override {
    EXPECT_EQ(std::count(statuses_.begin(), statuses_.end(), kTrapMarker), 0)
        << "the sequencer read past the data it was given";
  }

  static void RecordStatus(void* context, uint8_t value) {
    SequencerTest* test = static_cast<SequencerTest*>(context);
    test->status_ = value;
    test->statuses_.push_back(value);
  }

  void SetInstruments(const std::vector<std::string>& records, uint16_t count) {
    std::string table;
    for (const std::string& r : records) table += r;
    table_ = std::make_unique<TrappedBytes>(table);
    SequencerSetInstruments(sequencer_.get(), table_->address, table_->length, count);
  }

  void Play(const std::vector<CmfEvent>& events) { PlayData(CmfMusicData(events)); }

  void PlayData(const std::string& music) {
    music_ = std::make_unique<TrappedBytes>(music);
    SequencerPlay(sequencer_.get(), music_->address, music_->length);
  }

  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) SequencerTick(sequencer_.get());
  }

  // Every value written to register_index so far, in order.
  std::vector<int> ValuesWritten(uint16_t register_index) const {
    std::vector<int> values;
    for (const OplWrite& w : chip_.Writes()) {
      if (w.register_index == register_index) values.push_back(w.value);
    }
    return values;
  }

  bool Playing() const { return SequencerIsPlaying(sequencer_.get()); }

  RecordingOplChip chip_;
  std::unique_ptr<CmfSequencer> sequencer_;
  uint8_t status_ = 0;             // the last status reported
  std::vector<uint8_t> statuses_;  // every status reported, in order
  std::unique_ptr<TrappedBytes> table_;
  std::unique_ptr<TrappedBytes> music_;
};

TEST_F(SequencerTest, NoteOnLoadsTheInstrumentThenLevelThenPitchWithKeyOn) {
  SetInstruments({MarkedInstrument(0x10)}, 1);
  Play({{0, CmfNoteOn(0, 69, 127)}, {10, CmfNoteOff(0, 69)}, {5, CmfEndOfTrack()}});
  EXPECT_EQ(status_, 0xFF);
  chip_.ClearWrites();
  Tick();

  // The instrument's registers for voice 0 (operators 0 and 3), all but the
  // carrier level, which comes from the velocity.
  const struct {
    uint16_t register_index;
    int value;
  } expected[] = {
      {0x20, 0x10},
      {0x23, 0x11},
      {0x40, 0x12},
      {0x60, 0x14},
      {0x63, 0x15},
      {0x80, 0x16},
      {0x83, 0x17},
      {0xE0, 0x18},
      {0xE3, 0x19},
      {0xC0, 0x1A},
      {0x43, FmVelocityLevel(0x13, 127)},
      {0xA0, 577 & 0xFF},                    // key 69: F-number 577 ...
      {0xB0, 0x20 | (4 << 2) | (577 >> 8)},  // ... block 4, key on, written last
  };
  ASSERT_EQ(chip_.Writes().size(), sizeof(expected) / sizeof(expected[0]));
  for (size_t i = 0; i < chip_.Writes().size(); ++i) {
    EXPECT_EQ(chip_.Writes()[i].register_index, expected[i].register_index) << i;
    EXPECT_EQ(chip_.Writes()[i].value, expected[i].value) << i;
  }

  Tick(9);  // the note off is due 10 ticks after the note on
  EXPECT_EQ(chip_.LastValue(0xB0), 0x32);
  Tick();
  EXPECT_EQ(chip_.LastValue(0xB0), 0x12);  // key bit cleared, pitch kept
  EXPECT_TRUE(Playing());
}

TEST_F(SequencerTest, EveryFormOfNoteOffReleasesTheKey) {
  struct Case {
    const char* name;
    std::string music;
  };
  const std::string on = CmfVarLength(0) + CmfNoteOn(3, 60, 100);
  const Case cases[] = {
      {"note off", on + CmfVarLength(1) + CmfNoteOff(3, 60, 64)},
      {"note on with velocity 0", on + CmfVarLength(1) + CmfNoteOn(3, 60, 0)},
      {"running status, velocity 0", on + CmfVarLength(1) + std::string("\x3C\x00", 2)},
  };
  for (const Case& c : cases) {
    SetUp();
    PlayData(c.music + CmfVarLength(1) + CmfEndOfTrack());
    Tick();
    EXPECT_EQ(chip_.LastValue(0xB0) & 0x20, 0x20) << c.name;
    Tick();
    EXPECT_EQ(chip_.LastValue(0xB0) & 0x20, 0) << c.name;
    EXPECT_TRUE(Playing()) << c.name;
  }
}

TEST_F(SequencerTest, NoteOffOfAnotherKeyOrChannelLeavesTheNoteSounding) {
  Play({{0, CmfNoteOn(3, 60, 100)},
        {1, CmfNoteOff(3, 61)},
        {0, CmfNoteOff(4, 60)},
        {1, CmfEndOfTrack()}});
  Tick(2);
  EXPECT_EQ(ValuesWritten(0xB0).back() & 0x20, 0x20);
}

TEST_F(SequencerTest, ProgramsPickRecordsModuloTheCount) {
  struct Case {
    const char* name;
    uint16_t records_in_table;
    uint16_t declared_count;
    uint8_t program;
    int expected_0x20;  // the first byte of the record that plays
  };
  const Case cases[] = {
      {"within the table", 3, 3, 2, 0x50},
      {"modulo the count", 3, 3, 4, 0x30},
      {"count 0: the built-in set", 3, 0, 5, FmBuiltinInstrument(5)[0]},
      {"declared but not in memory: built-in", 2, 4, 3, FmBuiltinInstrument(3)[0]},
      {"count above the programs", 3, 300, 1, 0x30},
  };
  for (const Case& c : cases) {
    SetUp();
    std::vector<std::string> records;
    for (uint16_t i = 0; i < c.records_in_table; ++i) {
      records.push_back(MarkedInstrument(static_cast<uint8_t>(0x10 + 0x20 * i)));
    }
    SetInstruments(records, c.declared_count);
    Play({{0, CmfProgramChange(0, c.program)}, {0, CmfNoteOn(0, 60, 100)}, {1, CmfEndOfTrack()}});
    Tick();
    EXPECT_EQ(chip_.LastValue(0x20), c.expected_0x20) << c.name;
  }
}

// The driver keeps the caller's table, not a copy: a record is read when a
// voice takes it.
TEST_F(SequencerTest, InstrumentRecordsAreReadWhereTheCallerKeepsThem) {
  SetInstruments({MarkedInstrument(0x10), MarkedInstrument(0x40)}, 2);
  table_->storage[16] = 0x77;  // record 1, byte 0 (register 0x20)
  Play({{0, CmfProgramChange(0, 1)}, {0, CmfNoteOn(0, 60, 100)}, {1, CmfEndOfTrack()}});
  Tick();
  EXPECT_EQ(chip_.LastValue(0x20), 0x77);
  EXPECT_EQ(chip_.LastValue(0x23), 0x41);
}

TEST_F(SequencerTest, ProgramChangeRevoicesSoundingNotesAtOnce) {
  SetInstruments({MarkedInstrument(0x10), MarkedInstrument(0x40)}, 2);
  Play({{0, CmfNoteOn(0, 60, 100)}, {1, CmfProgramChange(0, 1)}, {1, CmfEndOfTrack()}});
  Tick();
  EXPECT_EQ(chip_.LastValue(0x20), 0x10);
  Tick();
  EXPECT_EQ(chip_.LastValue(0x20), 0x40);
  EXPECT_EQ(chip_.LastValue(0x43), FmVelocityLevel(0x43, 100));
}

TEST_F(SequencerTest, SixteenChannelsShareNineVoicesAndTheOldestIsStolen) {
  std::vector<CmfEvent> events;
  for (uint8_t ch = 0; ch < 10; ++ch) events.push_back({0, CmfNoteOn(ch, 60 + ch, 100)});
  events.push_back({1, CmfEndOfTrack()});
  Play(events);
  Tick();
  for (uint8_t v = 1; v < kFmVoiceCount; ++v) {
    EXPECT_EQ(ValuesWritten(0xB0 + v).back() & 0x20, 0x20) << int(v);
  }
  // Voice 0 played key 60 first, was keyed off, then took key 69.
  std::vector<int> voice0 = ValuesWritten(0xB0);
  ASSERT_GE(voice0.size(), 2u);
  EXPECT_EQ(voice0[voice0.size() - 2] & 0x20, 0);
  EXPECT_EQ(voice0.back() & 0x20, 0x20);
  EXPECT_EQ(chip_.LastValue(0xA0), 577 & 0xFF);
}

TEST_F(SequencerTest, RhythmModeDrivesTheDrumBitsAndLeavesSixMelodicVoices) {
  SetInstruments({MarkedInstrument(0x10)}, 1);
  std::vector<CmfEvent> events = {{0, CmfController(0, 0x67, 1)}};
  events.push_back({1, CmfNoteOn(11, 36, 127)});  // bass drum
  events.push_back({0, CmfNoteOn(15, 42, 127)});  // hi-hat
  events.push_back({1, CmfNoteOff(11, 36)});
  for (uint8_t i = 0; i < 7; ++i) events.push_back({0, CmfNoteOn(i, 60 + i, 100)});
  events.push_back({1, CmfController(0, 0x67, 0)});
  events.push_back({1, CmfEndOfTrack()});
  Play(events);

  Tick();
  EXPECT_EQ(chip_.LastValue(0xBD), 0xE0);
  chip_.ClearWrites();
  Tick();
  EXPECT_EQ(chip_.LastValue(0xBD), 0xE0 | 0x10 | 0x01);
  // The bass drum: both operators of voice 6 loaded, its level from the
  // velocity, its pitch on voice 6 with the key bit clear.
  EXPECT_EQ(chip_.LastValue(0x30), 0x10);
  EXPECT_EQ(chip_.LastValue(0x33), 0x11);
  EXPECT_EQ(chip_.LastValue(0xC6), 0x1A);
  EXPECT_EQ(chip_.LastValue(0x53), FmVelocityLevel(0x13, 127));
  EXPECT_EQ(chip_.LastValue(0xB6) & 0x20, 0);
  // The hi-hat: one operator (0x11) with the modulator's level.
  EXPECT_EQ(chip_.LastValue(0x31), 0x10);
  EXPECT_EQ(chip_.LastValue(0x51), FmVelocityLevel(0x12, 127));

  chip_.ClearWrites();
  Tick();
  EXPECT_EQ(chip_.LastValue(0xBD), 0xE0 | 0x01);
  // Seven melodic notes on six voices: none reaches voices 6-8.
  for (uint16_t v = 6; v < 9; ++v) {
    for (int value : ValuesWritten(0xB0 + v)) EXPECT_EQ(value & 0x20, 0) << v;
  }
  EXPECT_EQ(ValuesWritten(0xB0).size(), 3u);  // voice 0: on, stolen (off), on

  Tick();
  EXPECT_EQ(chip_.LastValue(0xBD), 0xC0);
}

TEST_F(SequencerTest, MarkerWritesItsValueAndTheMusicPlaysOn) {
  Play({{0, CmfController(0, 0x66, 7)},
        {1, CmfController(0, 0x66, 0)},
        {1, CmfNoteOn(0, 60, 100)},
        {1, CmfEndOfTrack()}});
  Tick();
  EXPECT_EQ(status_, 7);
  Tick();
  EXPECT_EQ(status_, 7);  // a marker of 0 would say "ended": the byte keeps its value
  EXPECT_TRUE(Playing());
  Tick();
  EXPECT_EQ(chip_.LastValue(0xB0) & 0x20, 0x20);
  Tick();
  EXPECT_EQ(status_, 0);
  EXPECT_FALSE(Playing());
}

TEST_F(SequencerTest, StatusIsReportedAtTheStartAtEachMarkerAndAtTheEnd) {
  Play({{0, CmfController(0, 0x66, 7)}, {1, CmfController(0, 0x66, 9)}, {1, CmfEndOfTrack()}});
  Tick(3);
  EXPECT_EQ(statuses_, (std::vector<uint8_t>{0xFF, 7, 9, 0}));
}

TEST_F(SequencerTest, TransposeMovesTheKeysPlayedAndNoteOffStillFindsTheNote) {
  SequencerSetTranspose(sequencer_.get(), 12);
  Play({{0, CmfNoteOn(0, 60, 100)}, {1, CmfNoteOff(0, 60)}, {1, CmfEndOfTrack()}});
  Tick();
  EXPECT_EQ(chip_.LastValue(0xA0), 343 & 0xFF);
  EXPECT_EQ(chip_.LastValue(0xB0), 0x20 | (5 << 2) | (343 >> 8));  // an octave up
  Tick();
  EXPECT_EQ(chip_.LastValue(0xB0), (5 << 2) | (343 >> 8));

  SequencerReset(sequencer_.get());  // back to no transpose
  Play({{0, CmfNoteOn(0, 60, 100)}, {1, CmfEndOfTrack()}});
  Tick();
  EXPECT_EQ(chip_.LastValue(0xB0), 0x20 | (4 << 2) | (343 >> 8));
}

TEST_F(SequencerTest, KeyOffAllReleasesVoicesAndDrumsAndTheMusicKeepsItsPlace) {
  Play({{0, CmfController(0, 0x67, 1)},
        {0, CmfNoteOn(0, 60, 100)},
        {0, CmfNoteOn(12, 50, 100)},
        {2, CmfNoteOn(1, 64, 100)},
        {1, CmfEndOfTrack()}});
  Tick();
  EXPECT_EQ(chip_.LastValue(0xBD), 0xE0 | 0x08);
  SequencerKeyOffAll(sequencer_.get());
  for (uint16_t v = 0; v < kFmVoiceCount; ++v) EXPECT_EQ(chip_.LastValue(0xB0 + v) & 0x20, 0);
  EXPECT_EQ(chip_.LastValue(0xBD), 0xE0);
  EXPECT_TRUE(Playing());
  Tick();
  EXPECT_EQ(chip_.LastValue(0xB1) & 0x20, 0);
  Tick();  // the next note comes when it was due, on the next free voice
  EXPECT_EQ(chip_.LastValue(0xB1) & 0x20, 0x20);
  EXPECT_EQ(chip_.LastValue(0xA1), 432 & 0xFF);
}

TEST_F(SequencerTest, StopEndsTheMusicAsItsEndWouldAndTicksThenDoNothing) {
  Play({{0, CmfNoteOn(0, 60, 100)}, {1, CmfNoteOn(1, 62, 100)}, {1, CmfEndOfTrack()}});
  Tick();
  SequencerStop(sequencer_.get());
  EXPECT_FALSE(Playing());
  EXPECT_EQ(statuses_, (std::vector<uint8_t>{0xFF, 0}));
  EXPECT_EQ(chip_.LastValue(0xB0) & 0x20, 0);
  chip_.ClearWrites();
  Tick(3);
  SequencerStop(sequencer_.get());
  EXPECT_TRUE(chip_.Writes().empty());
  EXPECT_EQ(statuses_.size(), 2u);
}

TEST_F(SequencerTest, SystemExclusiveMetaAndIgnoredEventsAreSkippedByTheirLength) {
  // Payloads that look like note-ons must not be played.
  const std::string fake_note = CmfNoteOn(0, 64, 100);
  Play({{0, CmfSysEx(fake_note + "\xF7")},
        {0, CmfMetaEvent(0x01, fake_note)},
        {0, std::string("\xF7\x03", 2) + fake_note},
        {0, CmfPitchBend(0, 0x3FFF)},
        {0, std::string("\xA0\x40\x7F", 3)},
        {0, std::string("\xD0\x40", 2)},
        {0, CmfController(0, 0x07, 10)},
        {0, CmfNoteOn(0, 60, 100)},
        {0, CmfPitchBend(0, 0)},
        {1, CmfEndOfTrack()}});
  Tick();
  int key_ons = 0;
  for (int value : ValuesWritten(0xB0)) key_ons += (value & 0x20) != 0;
  for (uint16_t v = 1; v < 9; ++v) {
    for (int value : ValuesWritten(0xB0 + v)) EXPECT_EQ(value & 0x20, 0) << v;
  }
  EXPECT_EQ(key_ons, 1);
  EXPECT_EQ(chip_.LastValue(0xA0), 343 & 0xFF);  // key 60, the bend not applied
  EXPECT_TRUE(Playing());
}

TEST_F(SequencerTest, TransposeControllersRetuneSoundingNotes) {
  Play({{0, CmfNoteOn(2, 60, 100)},
        {1, CmfController(2, 0x68, 124)},
        {1, CmfController(2, 0x69, 124)},
        {1, CmfEndOfTrack()}});
  Tick();
  EXPECT_EQ(chip_.LastValue(0xA0), 343 & 0xFF);
  Tick();  // up 31/64 semitone
  EXPECT_EQ(chip_.LastValue(0xA0), 353 & 0xFF);
  EXPECT_EQ(chip_.LastValue(0xB0), 0x20 | (4 << 2) | (353 >> 8));
  Tick();  // down 31/64: into the B of block 3
  EXPECT_EQ(chip_.LastValue(0xA0), 667 & 0xFF);
  EXPECT_EQ(chip_.LastValue(0xB0), 0x20 | (3 << 2) | (667 >> 8));
}

TEST_F(SequencerTest, EveryEndOfTheMusicSetsTheStatusToZeroAndReleasesTheKeys) {
  const std::string note = CmfVarLength(0) + CmfNoteOn(0, 60, 100);
  struct Case {
    const char* name;
    std::string music;
  };
  const Case cases[] = {
      {"end of track", note + CmfVarLength(2) + CmfEndOfTrack() + CmfVarLength(0) + note},
      {"end of song byte", note + CmfVarLength(2) + "\xFC"},
      {"data ends after an event", note},
      {"data ends after a delta", note + CmfVarLength(2)},
      {"data ends inside a delta", note + "\x81"},
      {"data ends inside an event", note + CmfVarLength(2) + "\x90\x3C"},
      {"sysex longer than the data", note + CmfVarLength(2) + "\xF0\x10\x01"},
      {"meta longer than the data", note + CmfVarLength(2) + "\xFF\x01\x7F\x01"},
      {"data byte before any status", CmfVarLength(0) + "\x3C\x40"},
      {"no data at all", ""},
  };
  for (const Case& c : cases) {
    SetUp();
    PlayData(c.music);
    Tick(4);
    EXPECT_FALSE(Playing()) << c.name;
    EXPECT_EQ(status_, 0) << c.name;
    EXPECT_NE(chip_.LastValue(0xB0) & 0x20, 0x20) << c.name;
  }
}

TEST_F(SequencerTest, MusicCutAnywhereEndsWithoutReadingPastItsEnd) {
  SetInstruments({MarkedInstrument(0x10)}, 1);
  const std::string music = CmfMusicData({{0, CmfProgramChange(1, 0)},
                                          {0, CmfController(0, 0x67, 1)},
                                          {200, CmfNoteOn(0, 60, 100)},
                                          {0, std::string("\x3E\x50", 2)},
                                          {0x3FFF, CmfNoteOn(11, 36, 120)},
                                          {3, CmfSysEx("\x01\x02\x03")},
                                          {1, CmfMetaEvent(0x05, "words")},
                                          {1, CmfPitchBend(0, 0x2000)},
                                          {1, CmfController(0, 0x68, 40)},
                                          {1, CmfNoteOff(0, 60)},
                                          {1, CmfEndOfTrack()}});
  for (size_t length = 0; length <= music.size(); ++length) {
    SetUp();
    PlayData(music.substr(0, length));
    for (int i = 0; i < 0x4200 && Playing(); ++i) Tick();
    EXPECT_FALSE(Playing()) << length;
    EXPECT_EQ(status_, 0) << length;
  }
}

TEST_F(SequencerTest, ResetSilencesEveryVoiceAtOnceAndRestoresTheBuiltInSet) {
  SetInstruments({MarkedInstrument(0x10)}, 1);
  Play({{0, CmfController(0, 0x67, 1)},
        {0, CmfNoteOn(0, 60, 100)},
        {0, CmfNoteOn(11, 36, 100)},
        {100, CmfEndOfTrack()}});
  Tick();
  chip_.ClearWrites();
  SequencerReset(sequencer_.get());
  EXPECT_FALSE(Playing());
  EXPECT_EQ(status_, 0);
  for (uint8_t v = 0; v < kFmVoiceCount; ++v) {
    uint8_t modulator = FmModulatorOperator(v);
    EXPECT_EQ(chip_.LastValue(0x40 + modulator) & 0x3F, 0x3F) << int(v);
    EXPECT_EQ(chip_.LastValue(0x43 + modulator) & 0x3F, 0x3F) << int(v);
    EXPECT_EQ(chip_.LastValue(0xB0 + v) & 0x20, 0) << int(v);
  }
  EXPECT_EQ(chip_.LastValue(0xBD), 0xC0);  // drums off, rhythm mode off

  Play({{0, CmfNoteOn(0, 60, 100)}, {1, CmfEndOfTrack()}});
  Tick();
  EXPECT_EQ(chip_.LastValue(0x20), FmBuiltinInstrument(0)[0]);
}

}  // namespace
