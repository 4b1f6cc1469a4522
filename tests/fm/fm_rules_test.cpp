// The FM driver's pure rules, as tables of cases.
#include "drivers/fm/fm_rules.h"

#include <gtest/gtest.h>
#include <math.h>

#include "drivers/fm/fm_frame_clock.h"

namespace {

TEST(FmClock, FirstTickFallsDueAfterWholeFrames) {
  struct Case {
    uint16_t divisor;
    uint64_t frames_for_first_tick;  // ceil(divisor * 44100 / 1193180)
  };
  const Case cases[] = {
      {12428, 460},   // 96 ticks a second: 459.34 frames a tick
      {62798, 2322},  // 19 ticks a second, the slowest a file can ask for
      {18643, 690},   // the default, about 64 ticks a second
      {0, 2423},      // 0 counts as 65536
      {100, 4},
  };
  for (const Case& c : cases) {
    uint32_t divisor = FmEffectiveClockDivisor(c.divisor);
    EXPECT_EQ(FmFramesForTicks(1, divisor), c.frames_for_first_tick) << c.divisor;
    EXPECT_EQ(FmTicksAfterFrames(c.frames_for_first_tick - 1, divisor), 0u) << c.divisor;
    EXPECT_EQ(FmTicksAfterFrames(c.frames_for_first_tick, divisor), 1u) << c.divisor;
  }
}

TEST(FmClock, TicksAndFramesAgreeExactlyOverLongRuns) {
  for (uint16_t divisor : {12428, 62798, 18643, 1000, 100}) {
    for (uint64_t tick = 1; tick < 200000; tick += 997) {
      uint64_t frames = FmFramesForTicks(tick, divisor);
      ASSERT_EQ(FmTicksAfterFrames(frames, divisor), tick) << divisor;
      ASSERT_EQ(FmTicksAfterFrames(frames - 1, divisor), tick - 1) << divisor;
    }
  }
  // One hour at 96 ticks a second loses nothing to rounding.
  EXPECT_EQ(FmTicksAfterFrames(3600ull * 44100, 12428), 3600ull * 1193180 / 12428);
}

TEST(FmPitch, BlockAndFnumberOfKeys) {
  struct Case {
    int key;
    int fine_64ths;
    uint8_t block;
    uint16_t fnumber;
  };
  const Case cases[] = {
      {69, 0, 4, 577},                                        // A above middle C
      {60, 0, 4, 343},                                        // middle C
      {71, 0, 4, 647},                                        // B
      {72, 0, 5, 343},                                        // next octave
      {12, 0, 0, 343},                                        // lowest octave
      {0, 0, 0, 343},                                         // keys 0-11 sound like 12-23
      {11, 0, 0, 647},   {-5, 0, 0, 343},                     // below the range: key 0
      {119, 0, 7, 647},                                       // top B
      {120, 0, 7, 647},                                       // keys of 120 and up hold the top B
      {127, 0, 7, 647},  {200, 0, 7, 647}, {60, 32, 4, 353},  // half a semitone up
      {60, -32, 3, 666},  // half a semitone down: into the B below
      {69, 16, 4, 585},
  };
  for (const Case& c : cases) {
    FmPitch pitch = FmPitchForKey(c.key, c.fine_64ths);
    EXPECT_EQ(pitch.block, c.block) << c.key << " " << c.fine_64ths;
    EXPECT_EQ(pitch.fnumber, c.fnumber) << c.key << " " << c.fine_64ths;
  }
}

// The driver holds its F-numbers as integers; each must be the rounded
// value of the tuning formula, 1/64 semitone at a time.
TEST(FmPitch, EveryStepOfTheOctaveFollowsTheTuningFormula) {
  for (int step = 0; step < 12 * 64; ++step) {
    const long expected = lround(342.918 * exp2(step / 768.0));
    const FmPitch pitch = FmPitchForKey(60 + step / 64, step % 64);
    ASSERT_EQ(pitch.block, 4) << step;
    ASSERT_EQ(pitch.fnumber, expected) << step;
  }
}

TEST(FmVelocity, ScalesTheInstrumentLevelLinearlyAndKeepsKsl) {
  struct Case {
    uint8_t instrument_ksl_tl;
    uint8_t velocity;
    uint8_t level;
  };
  const Case cases[] = {
      {0x00, 127, 0x01},  // loudest instrument, full velocity: 63 * 255 / 256
      {0x00, 64, 0x10},   // 63 * 192 / 256 = 47
      {0x00, 0, 0x20},    // velocity 0 still gives half: 63 * 128 / 256 = 31
      {0x3F, 127, 0x3F},  // a silent instrument stays silent
      {0x8A, 127, 0x8B},  // KSL 2 kept, TL 10: 53 * 255 / 256 = 52
      {0x4A, 0, 0x65},    // KSL 1 kept, TL 10: 53 * 128 / 256 = 26
      {0x00, 255, 0x01},  // only 7 bits of velocity count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FmVelocityLevel(c.instrument_ksl_tl, c.velocity), c.level)
        << int(c.instrument_ksl_tl) << " " << int(c.velocity);
  }
}

TEST(FmVoices, OperatorOfEachVoice) {
  const uint8_t modulators[kFmVoiceCount] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  for (uint8_t v = 0; v < kFmVoiceCount; ++v) EXPECT_EQ(FmModulatorOperator(v), modulators[v]);
}

TEST(FmVoices, ChoiceFollowsTheRulesInOrder) {
  constexpr FmVoiceSlot kUnused = {false, false, 0, 0};
  struct Case {
    FmVoiceSlot slots[3];
    uint8_t channel;
    uint8_t chosen;
    const char* name;
  };
  // clang-format off
  const Case cases[] = {
      {{kUnused, kUnused, kUnused},                                   4, 0, "all unused: the lowest"},
      {{{true, true, 1, 1}, kUnused, {true, false, 4, 2}},            4, 2, "released voice of the same channel beats an unused one"},
      {{{true, false, 1, 1}, kUnused, {true, true, 4, 2}},            4, 1, "unused beats a released voice of another channel"},
      {{{true, true, 1, 1}, {true, false, 2, 2}, {true, true, 3, 3}}, 4, 1, "any released voice when none is unused"},
      {{{true, true, 4, 1}, {true, false, 2, 2}, {true, true, 3, 3}}, 4, 1, "a sounding voice of the same channel is not taken while another is free"},
      {{{true, true, 1, 7}, {true, true, 2, 3}, {true, true, 3, 5}},  4, 1, "all sounding: the oldest note"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(FmChooseVoice(c.slots, 3, c.channel), c.chosen) << c.name;
}

TEST(FmDrums, OperatorsPitchVoicesAndBits) {
  struct Case {
    uint8_t drum;
    uint8_t operator_index;
    uint8_t pitch_voice;
    uint8_t rhythm_bit;
  };
  const Case cases[] = {
      {0, 0x13, 6, 0x10}, {1, 0x14, 7, 0x08}, {2, 0x12, 8, 0x04},
      {3, 0x15, 8, 0x02}, {4, 0x11, 7, 0x01},
  };
  for (const Case& c : cases) {
    FmDrum drum = FmDrumFor(c.drum);
    EXPECT_EQ(drum.operator_index, c.operator_index);
    EXPECT_EQ(drum.pitch_voice, c.pitch_voice);
    EXPECT_EQ(drum.rhythm_bit, c.rhythm_bit);
    EXPECT_EQ(drum.two_operators, c.drum == 0);
  }
}

}  // namespace
