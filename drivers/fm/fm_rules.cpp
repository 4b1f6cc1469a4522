// The FM driver's pure rules; see fm_rules.h.
#include "drivers/fm/fm_rules.h"

#include "drivers/fm/opl_registers.h"

uint32_t FmEffectiveClockDivisor(uint16_t divisor) {
  return divisor == 0 ? 0x10000u : divisor;
}

namespace {

// F-numbers for 768 steps of 1/64 semitone from C up to just below the next
// C, for a 50 kHz chip clock with A above middle C at 440 Hz: step i is
// round(342.918 * 2^(i / 768)). From one step to the next within a
// semitone the F-number rises by 0 or 1, so a semitone is held as its first
// F-number and 63 bits, bit j (bit j % 8 of byte j / 8) set where step
// j + 1 is one above step j: an eighth of a table of rises in bytes, which
// the resident DOS driver keeps.
enum : int { kStepsPerSemitone = 64 };

const uint16_t kSemitoneFnumbers[12] = {343, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647};

const uint8_t kFnumberRiseBits[12][kStepsPerSemitone / 8] = {
    {0x22, 0x49, 0x22, 0x49, 0x92, 0x48, 0x92, 0x24},  // C
    {0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 0x49, 0x4A},  // C#
    {0x92, 0xA4, 0x24, 0x49, 0x49, 0x4A, 0x52, 0x12},  // D
    {0x92, 0x94, 0x94, 0x94, 0x92, 0x92, 0x52, 0x52},  // D#
    {0x4A, 0x29, 0xA5, 0x94, 0x52, 0x4A, 0x29, 0x15},  // E
    {0x52, 0x2A, 0xA5, 0x52, 0xA9, 0x54, 0x2A, 0x55},  // F
    {0x2A, 0x55, 0xAA, 0x54, 0xA5, 0x2A, 0x55, 0x29},  // F#
    {0xAA, 0x54, 0x55, 0xA9, 0xAA, 0xAA, 0x52, 0x55},  // G
    {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0xAD, 0x2A},  // G#
    {0xAA, 0x5A, 0x55, 0xB5, 0xAA, 0x56, 0xB5, 0x2A},  // A
    {0x55, 0xAB, 0x56, 0xAB, 0x56, 0xAB, 0xB5, 0x5A},  // A#
    {0xAB, 0xB5, 0xD6, 0x5A, 0x6B, 0xAD, 0xB5, 0x35},  // B
};

uint16_t Fnumber(int note, int fine) {
  uint16_t fnumber = kSemitoneFnumbers[note];
  for (int step = 0; step < fine; ++step)
    fnumber += (kFnumberRiseBits[note][step / 8] >> (step % 8)) & 1;
  return fnumber;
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
  uint32_t volume = 63 - OplGet(kOplTotalLevel, instrument_ksl_tl);
  uint32_t scaled = (volume * ((velocity & 0x7F) | 0x80)) >> 8;
  return static_cast<uint8_t>((instrument_ksl_tl & OplFieldMask(kOplKeyScaleLevel)) |
                              OplPut(kOplTotalLevel, 63 - scaled));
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
      {0x13, true, 6, OplPut(kOplBassDrumKey, 1)},  // both operators of voice 6
      {0x14, false, 7, OplPut(kOplSnareKey, 1)},    // carrier of voice 7
      {0x12, false, 8, OplPut(kOplTomTomKey, 1)},   // modulator of voice 8
      {0x15, false, 8, OplPut(kOplCymbalKey, 1)},   // carrier of voice 8
      {0x11, false, 7, OplPut(kOplHiHatKey, 1)},    // modulator of voice 7
  };
  return kDrums[drum % kFmDrumCount];
}

namespace {

// Records as a CMF file holds them (formats/cmf.h). A small general set:
// keys, organ, strings, winds, bass, plucked and struck sounds, and one
// short percussive patch for drums.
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
