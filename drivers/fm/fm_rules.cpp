// The FM driver's pure rules; see fm_rules.h.
#include "drivers/fm/fm_rules.h"

uint32_t FmEffectiveClockDivisor(uint16_t divisor) {
  return divisor == 0 ? 0x10000u : divisor;
}

namespace {

// F-numbers for 768 steps of 1/64 semitone from C up to just below the next
// C, for a 50 kHz chip clock with A above middle C at 440 Hz: step i is
// round(342.918 * 2^(i / 768)). Held as each semitone's first F-number and
// the 64 steps' rises above it, which fit a byte: half the memory of a
// table of words, which the resident DOS driver keeps.
enum : int { kStepsPerSemitone = 64, kFnumberSteps = 12 * kStepsPerSemitone };

const uint16_t kSemitoneFnumbers[12] = {343, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647};

// clang-format off
const uint8_t kFnumberRises[kFnumberSteps] = {
    // C, from 343
     0,  0,  1,  1,  1,  1,  2,  2,  2,  3,  3,  3,  4,  4,  4,  5,
     5,  5,  6,  6,  6,  6,  7,  7,  7,  8,  8,  8,  9,  9,  9, 10,
    10, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 15,
    15, 15, 16, 16, 16, 17, 17, 17, 18, 18, 18, 19, 19, 19, 20, 20,
    // C#, from 363
     0,  1,  1,  1,  2,  2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  5,
     6,  6,  6,  7,  7,  7,  8,  8,  8,  9,  9,  9, 10, 10, 10, 11,
    11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15, 16, 16,
    16, 17, 17, 17, 18, 18, 18, 19, 19, 19, 20, 20, 21, 21, 21, 22,
    // D, from 385
     0,  0,  1,  1,  1,  2,  2,  2,  3,  3,  3,  4,  4,  4,  5,  5,
     6,  6,  6,  7,  7,  7,  8,  8,  8,  9,  9,  9, 10, 10, 10, 11,
    11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 16, 16, 16, 17,
    17, 17, 18, 18, 18, 19, 19, 20, 20, 20, 21, 21, 21, 22, 22, 22,
    // D#, from 408
     0,  0,  1,  1,  1,  2,  2,  2,  3,  3,  3,  4,  4,  5,  5,  5,
     6,  6,  6,  7,  7,  8,  8,  8,  9,  9,  9, 10, 10, 11, 11, 11,
    12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 16, 16, 16, 17, 17, 17,
    18, 18, 19, 19, 19, 20, 20, 21, 21, 21, 22, 22, 22, 23, 23, 24,
    // E, from 432
     0,  0,  1,  1,  2,  2,  2,  3,  3,  4,  4,  4,  5,  5,  6,  6,
     6,  7,  7,  8,  8,  8,  9,  9, 10, 10, 10, 11, 11, 12, 12, 12,
    13, 13, 14, 14, 14, 15, 15, 16, 16, 16, 17, 17, 18, 18, 18, 19,
    19, 20, 20, 20, 21, 21, 22, 22, 22, 23, 23, 24, 24, 25, 25, 25,
    // F, from 458
     0,  0,  1,  1,  1,  2,  2,  3,  3,  3,  4,  4,  5,  5,  6,  6,
     6,  7,  7,  8,  8,  8,  9,  9, 10, 10, 11, 11, 11, 12, 12, 13,
    13, 14, 14, 14, 15, 15, 16, 16, 17, 17, 17, 18, 18, 19, 19, 20,
    20, 20, 21, 21, 22, 22, 23, 23, 23, 24, 24, 25, 25, 26, 26, 27,
    // F#, from 485
     0,  0,  1,  1,  2,  2,  3,  3,  3,  4,  4,  5,  5,  6,  6,  7,
     7,  7,  8,  8,  9,  9, 10, 10, 11, 11, 11, 12, 12, 13, 13, 14,
    14, 15, 15, 16, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21,
    21, 22, 22, 23, 23, 24, 24, 25, 25, 26, 26, 26, 27, 27, 28, 28,
    // G, from 514
     0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  4,  5,  5,  6,  6,  7,
     7,  8,  8,  9,  9, 10, 10, 11, 11, 12, 12, 12, 13, 13, 14, 14,
    15, 15, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 22, 22,
    23, 23, 24, 24, 24, 25, 25, 26, 26, 27, 27, 28, 28, 29, 29, 30,
    // G#, from 544
     0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,
     8,  9,  9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16,
    16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 22, 22, 23, 23, 24,
    24, 25, 25, 26, 27, 27, 28, 28, 29, 29, 30, 30, 31, 31, 32, 32,
    // A, from 577
     0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  7,  7,  8,
     8,  9,  9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 16, 16,
    17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 22, 23, 23, 24, 24, 25,
    25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 31, 31, 32, 32, 33, 33,
    // A#, from 611
     0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  6,  6,  7,  7,  8,  8,
     9,  9, 10, 11, 11, 12, 12, 13, 13, 14, 15, 15, 16, 16, 17, 17,
    18, 18, 19, 20, 20, 21, 21, 22, 22, 23, 24, 24, 25, 25, 26, 26,
    27, 28, 28, 29, 29, 30, 31, 31, 32, 32, 33, 33, 34, 35, 35, 36,
    // B, from 647
     0,  1,  2,  2,  3,  3,  4,  4,  5,  6,  6,  7,  7,  8,  9,  9,
    10, 10, 11, 12, 12, 13, 13, 14, 15, 15, 16, 16, 17, 18, 18, 19,
    19, 20, 21, 21, 22, 22, 23, 24, 24, 25, 25, 26, 27, 27, 28, 28,
    29, 30, 30, 31, 31, 32, 33, 33, 34, 35, 35, 36, 36, 37, 38, 38,
};
// clang-format on

uint16_t Fnumber(int note, int fine) {
  return static_cast<uint16_t>(kSemitoneFnumbers[note] +
                               kFnumberRises[note * kStepsPerSemitone + fine]);
}

}  // namespace

FmPitch FmPitchForKey(int key, int fine_64ths) {
  if (key < 0) key = 0;
  if (key > 127) key = 127;
  int step = key * kStepsPerSemitone + fine_64ths;
  if (step < 0) step = 0;
  if (step > 127 * kStepsPerSemitone + kStepsPerSemitone - 1) {
    step = 127 * kStepsPerSemitone + kStepsPerSemitone - 1;
  }
  int semitone = step / kStepsPerSemitone;
  int fine = step % kStepsPerSemitone;
  int block = semitone / 12 - 1;
  int note = semitone % 12;
  if (block < 0) block = 0;
  if (block > 7) {  // above the top octave: hold the top B
    block = 7;
    note = 11;
  }
  return FmPitch{static_cast<uint8_t>(block), Fnumber(note, fine)};
}

uint8_t FmVelocityLevel(uint8_t instrument_ksl_tl, uint8_t velocity) {
  uint32_t volume = 63 - (instrument_ksl_tl & 0x3F);
  uint32_t scaled = (volume * ((velocity & 0x7F) | 0x80)) >> 8;
  return static_cast<uint8_t>((instrument_ksl_tl & 0xC0) | (63 - scaled));
}

uint8_t FmModulatorOperator(uint8_t voice) {
  return static_cast<uint8_t>((voice / 3) * 8 + voice % 3);
}

uint8_t FmChooseVoice(const FmVoiceSlot* slots, uint8_t voice_count, uint8_t channel) {
  for (uint8_t v = 0; v < voice_count; ++v) {
    if (slots[v].used && !slots[v].sounding && slots[v].channel == channel) return v;
  }
  for (uint8_t v = 0; v < voice_count; ++v) {
    if (!slots[v].used) return v;
  }
  for (uint8_t v = 0; v < voice_count; ++v) {
    if (!slots[v].sounding) return v;
  }
  uint8_t oldest = 0;
  for (uint8_t v = 1; v < voice_count; ++v) {
    if (slots[v].started < slots[oldest].started) oldest = v;
  }
  return oldest;
}

FmDrum FmDrumFor(uint8_t drum) {
  static const FmDrum kDrums[kFmDrumCount] = {
      {0x13, true, 6, 0x10},   // bass drum: both operators of voice 6
      {0x14, false, 7, 0x08},  // snare: carrier of voice 7
      {0x12, false, 8, 0x04},  // tom-tom: modulator of voice 8
      {0x15, false, 8, 0x02},  // cymbal: carrier of voice 8
      {0x11, false, 7, 0x01},  // hi-hat: modulator of voice 7
  };
  return kDrums[drum % kFmDrumCount];
}

namespace {

// Record layout: modulator/carrier pairs for 0x20 (AM VIB EG KSR MULT), 0x40
// (KSL TL), 0x60 (AR DR), 0x80 (SL RR), 0xE0 (waveform), then 0xC0 (FB CON),
// then padding. A small general set: keys, organ, strings, winds, bass,
// plucked and struck sounds, and one short percussive patch for drums.
const uint8_t kBuiltinInstruments[kFmBuiltinInstrumentCount][kFmInstrumentBytes] = {
    {0x21, 0x01, 0x4C, 0x00, 0xF2, 0xF3, 0x64, 0x75, 0x00, 0x00, 0x08},  // piano
    {0x01, 0x01, 0x92, 0x00, 0xE4, 0xF2, 0x42, 0x53, 0x00, 0x00, 0x04},  // electric piano
    {0x32, 0x21, 0x18, 0x00, 0xF0, 0xF0, 0x06, 0x06, 0x00, 0x00, 0x01},  // organ
    {0x61, 0x21, 0x1E, 0x00, 0x65, 0x74, 0x14, 0x16, 0x00, 0x00, 0x0C},  // strings
    {0x21, 0x21, 0x1A, 0x00, 0x83, 0x73, 0x17, 0x17, 0x00, 0x00, 0x0A},  // brass
    {0xE2, 0x61, 0x2A, 0x00, 0x65, 0x75, 0x17, 0x07, 0x00, 0x00, 0x0E},  // flute
    {0x01, 0x01, 0x0D, 0x00, 0xF6, 0xF4, 0x46, 0x45, 0x00, 0x00, 0x0A},  // bass
    {0x03, 0x01, 0x1C, 0x00, 0xF3, 0xF4, 0x34, 0x53, 0x00, 0x00, 0x06},  // guitar
    {0x07, 0x02, 0x1F, 0x00, 0xF5, 0xF4, 0x33, 0x24, 0x00, 0x00, 0x0C},  // bell
    {0x14, 0x01, 0x0C, 0x00, 0xF9, 0xF6, 0x57, 0x47, 0x00, 0x00, 0x04},  // marimba
    {0x32, 0x21, 0x24, 0x00, 0x73, 0x72, 0x17, 0x17, 0x00, 0x00, 0x0E},  // clarinet
    {0x22, 0x21, 0x14, 0x00, 0xF4, 0xF3, 0x15, 0x15, 0x02, 0x00, 0x0A},  // lead
    {0x62, 0x21, 0x1C, 0x00, 0x43, 0x42, 0x25, 0x25, 0x00, 0x00, 0x02},  // pad
    {0x02, 0x01, 0x18, 0x00, 0xF4, 0xF3, 0x25, 0x34, 0x00, 0x00, 0x06},  // harp
    {0x05, 0x01, 0x24, 0x00, 0xF6, 0xF5, 0x44, 0x44, 0x00, 0x00, 0x02},  // vibraphone
    {0x00, 0x00, 0x0B, 0x00, 0xF8, 0xF6, 0x6A, 0x6A, 0x00, 0x00, 0x0E},  // percussion
};

}  // namespace

const uint8_t* FmBuiltinInstrument(uint8_t index) {
  return kBuiltinInstruments[index % kFmBuiltinInstrumentCount];
}
