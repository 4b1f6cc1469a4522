// The engine: the music clock as frames rendered, offline renders through
// the real chip, and the length of a real tune.
#include "drivers/fm/fm_engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/cmf_writer.h"
#include "platform/far_memory.h"
#include "platform/hosted/far_memory_internal.h"
#include "tests/fm/recording_opl_chip.h"
#include "tests/support/shared_tunes.h"

namespace {

// Drives an FmEngine with no audio device: a test hands it a CMF image, pulls frames from it and
// checks the samples or the chip's register writes. OfflineEngine ties together the engine, its
// status byte and the image bytes, and borrows the chip from the test, which declares the chip
// first so that it outlives the engine. Time passes through the frames rendered, so a write's
// frame position is its exact musical time. Timing tests use a RecordingOplChip and read those
// positions; sound tests use a NukedOplChip and read the samples.
struct OfflineEngine {
  explicit OfflineEngine(OplChip* chip) : engine(new FmEngine) {
    // A clean far-memory map: mappings of memory freed since would limit
    // the new ones.
    FarMemoryForgetRegions();
    FmEngineInit(engine.get(), chip);
    // The engine keeps the address of this object's own status member, so an OfflineEngine must
    // stay where it was built.
    FmEngineSetStatusByte(engine.get(), &status);
  }
  bool Start(const std::string& cmf) {
    // The copy matters because callers pass temporaries: the string from BuildCmfFile is gone
    // before the first render.
    image.assign(cmf.begin(), cmf.end());
    return FmEnginePlayCmfImage(engine.get(), image.data(), static_cast<uint32_t>(image.size()));
  }
  bool Playing() const { return SequencerIsPlaying(&engine->sequencer); }
  // Renders in pieces until the music ends or limit_frames have passed;
  // returns the frames rendered.
  uint64_t RenderToEnd(uint64_t limit_frames, uint32_t piece_frames = 4096) {
    // Two samples a frame, left and right.
    std::vector<int16_t> buffer(piece_frames * 2);
    uint64_t rendered = 0;
    // The music's end is noticed between pieces, so the count returned is a multiple of
    // piece_frames and can pass both the end and limit_frames by less than one piece. A piece of 0
    // would never advance the count.
    while (Playing() && rendered < limit_frames) {
      FmEngineRender(engine.get(), buffer.data(), piece_frames);
      rendered += piece_frames;
    }
    return rendered;
  }

  std::unique_ptr<FmEngine> engine;
  uint8_t status = 0;
  std::vector<uint8_t> image;
};

TEST(FmEngine, EventsFallOnTheFrameOfTheirTickWhateverThePieces) {
  CmfFileParts parts;
  parts.ticks_per_second = 96;
  parts.events = {{0, CmfNoteOn(0, 60, 100)},
                  {10, CmfNoteOn(1, 62, 100)},
                  {20, CmfNoteOff(0, 60)},
                  {30, CmfEndOfTrack()}};
  // 1193180 / 96 gives 12428, about 459.34 frames a tick: tick 1 falls on frame 460, tick 11 on
  // 5053 and tick 61 on 28020.
  const uint32_t divisor = kPitInputClockHz / 96;
  // Tick 1 runs the events at delta-time 0; the end of track, 60 ticks in,
  // runs at tick 61.
  const uint64_t note_frames[] = {FmFramesForTicks(1, divisor), FmFramesForTicks(11, divisor)};
  const uint64_t end_frame = FmFramesForTicks(61, divisor);

  // The sizes run from one frame a call to 50000, which holds the whole tune of 28020 frames, so
  // all its events must be placed inside a single render.
  for (uint32_t piece : {1u, 37u, 460u, 1024u, 50000u}) {
    RecordingOplChip chip;
    OfflineEngine offline(&chip);
    ASSERT_TRUE(offline.Start(BuildCmfFile(parts)));
    // Drops the writes made while starting, leaving those made during the render.
    chip.ClearWrites();
    offline.RenderToEnd(10 * 44100, piece);
    EXPECT_FALSE(offline.Playing());
    EXPECT_EQ(offline.status, 0);

    std::vector<uint64_t> key_on_frames;
    for (const OplWrite& w : chip.Writes()) {
      // Registers B0 to B8 hold the key-on bit, 0x20, of the nine voices. The upper bound keeps
      // out BD, the rhythm register, where the same bit means something else.
      if ((w.register_index & 0xF0) == 0xB0 && w.register_index < 0xB9 && (w.value & 0x20)) {
        key_on_frames.push_back(w.frame_position);
      }
    }
    ASSERT_EQ(key_on_frames.size(), 2u) << piece;
    EXPECT_EQ(key_on_frames[0], note_frames[0]) << piece;
    EXPECT_EQ(key_on_frames[1], note_frames[1]) << piece;
    EXPECT_EQ(chip.Writes().back().frame_position, end_frame) << piece;
  }
}

TEST(FmEngine, ClockDivisorSetsTheFramesPerTick) {
  struct Case {
    uint16_t divisor;
    uint64_t frames_for_100_ticks;  // ceil(100 * divisor * 44100 / 1193180)
  };
  // The first three are ordinary rates; divisor 0 counts as 65536, the slowest clock.
  const Case cases[] = {{12428, 45934}, {62798, 232102}, {1193, 4410}, {0, 242222}};
  for (const Case& c : cases) {
    RecordingOplChip chip;
    OfflineEngine offline(&chip);
    FmEngineSetClockDivisor(offline.engine.get(), c.divisor);
    // Delta-time 0 runs at tick 1, so an end of track at delta-time 99 runs at tick 100. With
    // divisor 12428 that is 45933.96 frames, rounded up to 45934.
    std::string music = CmfMusicData({{99, CmfEndOfTrack()}});
    std::vector<uint8_t> bytes(music.begin(), music.end());
    // Bare music data is played here because a whole image brings its own tick rate in its header,
    // which would replace the divisor under test.
    FmEnginePlay(offline.engine.get(),
                 FarAddressOf(bytes.data(), static_cast<uint32_t>(bytes.size())),
                 static_cast<uint32_t>(bytes.size()));
    chip.ClearWrites();
    // The limit lies above the longest case, 242222 frames.
    offline.RenderToEnd(300000, 333);
    ASSERT_FALSE(chip.Writes().empty());
    EXPECT_EQ(chip.Writes().back().frame_position, c.frames_for_100_ticks) << c.divisor;
  }
}

TEST(FmEngine, TuneBLastsTheSumOfItsDeltaTimes) {
  KOR_SKIP_WITHOUT_SHARED_TUNES();
  std::string tune = ReadSharedTune("tune-b.cmf");
  ASSERT_FALSE(tune.empty());
  RecordingOplChip chip;
  OfflineEngine offline(&chip);
  ASSERT_TRUE(offline.Start(tune));
  offline.RenderToEnd(300ull * 44100);
  ASSERT_FALSE(offline.Playing());
  EXPECT_EQ(offline.status, 0);
  // The length comes from the last register write, not from RenderToEnd's count: that can
  // overshoot by up to 4095 frames, more than the 0.05 s (2205 frames) allowed below.
  double seconds = static_cast<double>(chip.Writes().back().frame_position) / 44100.0;
  EXPECT_NEAR(seconds, 223.4, 0.05);
}

TEST(FmEngine, RealChipRendersTheSameSoundInAnyPieces) {
  KOR_SKIP_WITHOUT_SHARED_TUNES();
  std::string tune = ReadSharedTune("tune-a.cmf");
  ASSERT_FALSE(tune.empty());
  const uint32_t frames = 3 * 44100;

  NukedOplChip whole_chip;
  OfflineEngine whole(&whole_chip);
  ASSERT_TRUE(whole.Start(tune));
  std::vector<int16_t> expected(frames * 2);
  FmEngineRender(whole.engine.get(), expected.data(), frames);

  // Built after the first render is done, since constructing an OfflineEngine clears the
  // far-memory map that the first one's image was mapped in.
  NukedOplChip pieces_chip;
  OfflineEngine pieces(&pieces_chip);
  ASSERT_TRUE(pieces.Start(tune));
  std::vector<int16_t> got(frames * 2);
  uint32_t done = 0;
  uint32_t piece = 1;
  while (done < frames) {
    uint32_t n = std::min(piece, frames - done);
    FmEngineRender(pieces.engine.get(), got.data() + done * 2, n);
    done += n;
    // Gives uneven sizes from 1 to 1031, never 0: 1, 8, 57, 400, 739, 19 and so on.
    piece = piece * 7 % 1031 + 1;
  }
  EXPECT_TRUE(got == expected);

  // Two silent renders would also be equal, so the tune must be clearly audible.
  int peak = 0;
  for (int16_t sample : expected) peak = std::max(peak, std::abs(static_cast<int>(sample)));
  EXPECT_GT(peak, 1000);
}

TEST(FmEngine, ResetMutesTheOutputAtOnce) {
  NukedOplChip chip;
  OfflineEngine offline(&chip);
  ASSERT_TRUE(offline.Start(MakeExampleCmfTune()));
  std::vector<int16_t> buffer(44100 * 2);
  FmEngineRender(offline.engine.get(), buffer.data(), 44100);
  // Without sound before the reset, the silence after it would prove nothing.
  ASSERT_TRUE(std::any_of(buffer.begin(), buffer.end(), [](int16_t s) { return s != 0; }));

  FmEngineReset(offline.engine.get());
  EXPECT_EQ(offline.status, 0);
  // Reuses the buffer that still holds sound, so a render that left it unwritten would fail the
  // check too.
  FmEngineRender(offline.engine.get(), buffer.data(), 44100);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](int16_t s) { return s == 0; }));
}

// The engine judges an image as the player's loader does (JudgeCmfImage),
// so an offline render never plays a tune korcplay would refuse.
TEST(FmEngine, RefusesImagesWhosePartsLieOutsideThem) {
  CmfFileParts good;
  good.events = {{0, CmfEndOfTrack()}};
  struct Case {
    const char* name;
    std::string image;
    bool starts;
  };
  CmfFileParts music_past = good;
  music_past.music_offset = 0x2000;
  CmfFileParts instruments_past = good;
  instruments_past.instrument_offset = 0xFFFF;
  // 1193180 / 18 is 66287, too large for 16 bits; 1193180 / 19 is 62798, which fits.
  CmfFileParts slow = good;
  slow.ticks_per_second = 18;
  CmfFileParts slowest = good;
  slowest.ticks_per_second = 19;
  CmfFileParts crowded = good;
  crowded.instruments.assign(129, CmfInstrumentRecord({1}));
  CmfFileParts full = good;
  full.instruments.assign(128, CmfInstrumentRecord({1}));
  std::string largest = BuildCmfFile(good);
  largest.resize(0xFFFF, '\0');
  const Case cases[] = {
      {"a whole file", BuildCmfFile(good), true},
      {"music offset past the end", BuildCmfFile(music_past), false},
      {"instrument offset past the end", BuildCmfFile(instruments_past), false},
      {"shorter than its header", BuildCmfFile(good).substr(0, 37), false},
      {"18 ticks a second: no 16-bit divisor", BuildCmfFile(slow), false},
      {"19 ticks a second", BuildCmfFile(slowest), true},
      {"129 instruments", BuildCmfFile(crowded), false},
      {"128 instruments", BuildCmfFile(full), true},
      {"65,535 bytes", largest, true},
      {"65,536 bytes: more than a segment", largest + '\0', false},
  };
  for (const Case& c : cases) {
    RecordingOplChip chip;
    OfflineEngine offline(&chip);
    EXPECT_EQ(offline.Start(c.image), c.starts) << c.name;
  }
}

TEST(CmfWriter, ExampleTuneIsAFewSecondsOfSeveralInstruments) {
  std::string tune = MakeExampleCmfTune();
  EXPECT_EQ(tune.substr(0, 4), "CTMF");
  EXPECT_EQ(static_cast<uint8_t>(tune[0x24]), 3);  // instruments
  RecordingOplChip chip;
  OfflineEngine offline(&chip);
  ASSERT_TRUE(offline.Start(tune));
  // Pieces of 441 frames measure the length to within 10 ms. The 60 s limit lets a tune that never
  // ends fail the next check instead of hanging.
  uint64_t frames = offline.RenderToEnd(60ull * 44100, 441);
  EXPECT_FALSE(offline.Playing());
  EXPECT_GE(frames, 4ull * 44100);
  EXPECT_LE(frames, 10ull * 44100);
}

}  // namespace
