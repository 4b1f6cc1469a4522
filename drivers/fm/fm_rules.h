// The FM driver's decision rules as pure functions: the music clock, the
// pitch of a key, the level of a note from its velocity, which voice a new
// note takes, and where each voice and drum lives on the chip. No state, no
// chip: the sequencer calls these and the tests check them as tables.
// Integer arithmetic of at most 32 bits, so the resident DOS driver runs the
// same rules as the hosted one.
#pragma once

#include <stdint.h>

#include "formats/cmf.h"

// --- Music clock ------------------------------------------------------------
// The music advances by one tick every clock divisor cycles of the timer's
// input clock (kPitInputClockHz), so 1193180 / divisor ticks per second.
// The divisor after a reset: about 64 ticks per second.
enum : uint32_t { kFmDefaultClockDivisor = kPitInputClockHz / 64 };

// The divisor as the timer takes it: 0 counts as 65536.
uint32_t FmEffectiveClockDivisor(uint16_t divisor);

// --- Pitch ------------------------------------------------------------------
struct FmPitch {
  uint8_t block;     // octave, 0-7 (B0 bits 4-2)
  uint16_t fnumber;  // 10 bits (A0, B0 bits 1-0)
};
// key is the MIDI key (any value, clamped to 0-127); fine_64ths a shift in
// 1/64 semitone (the channel's transpose controllers). Block is key / 12 - 1
// within 0-7, so keys below 12 sound like those an octave up and keys of 120
// and up all give the top B.
FmPitch FmPitchForKey(int key, int fine_64ths);

// --- Velocity -----------------------------------------------------------------
// The carrier's KSL/TL register for a note: the instrument's level scaled
// linearly by the velocity, from half (velocity 0) to full (127); the KSL
// bits of the instrument are kept.
uint8_t FmVelocityLevel(uint8_t instrument_ksl_tl, uint8_t velocity);

// --- Voices ---------------------------------------------------------------------
enum : uint8_t {
  kFmVoiceCount = 9,
  kFmRhythmMelodicVoices = 6,  // voices 6-8 play the drums in rhythm mode
  kFmMidiChannelCount = 16,
  kFmFirstDrumChannel = 11,  // MIDI channels 11-15 are the drums in rhythm mode
  kFmDrumCount = 5,
};

// The modulator operator of voice 0-8; its carrier is 3 higher.
uint8_t FmModulatorOperator(uint8_t voice);

struct FmVoiceSlot {
  bool used;         // has played a note since the voices were last freed
  bool sounding;     // key held
  uint8_t channel;   // MIDI channel of its last note
  uint32_t started;  // serial number of its last note-on; larger is later
};
// The voice a new note on channel takes, first rule that matches: a released
// voice that last played this channel; a voice never used; any released
// voice; else the voice whose note started longest ago (the caller keys it
// off first). Ties go to the lowest voice.
uint8_t FmChooseVoice(const FmVoiceSlot* slots, uint8_t voice_count, uint8_t channel);

// --- Rhythm mode drums ----------------------------------------------------
struct FmDrum {
  uint8_t operator_index;  // the one operator it sounds on (bass drum: the carrier)
  bool two_operators;      // bass drum: modulator at operator_index - 3 as well
  uint8_t pitch_voice;     // whose A0/B0 set its pitch
  uint8_t rhythm_bit;      // its key in the rhythm register
};
// Drum 0-4: bass drum, snare, tom-tom, cymbal, hi-hat (MIDI channels 11-15).
FmDrum FmDrumFor(uint8_t drum);

// --- Instruments ---------------------------------------------------------------
enum : uint32_t { kFmInstrumentBytes = kCmfInstrumentRecordBytes, kFmBuiltinInstrumentCount = 16 };
// The instruments in use after a reset and whenever the caller's table has
// no record for a program.
const uint8_t* FmBuiltinInstrument(uint8_t index);
