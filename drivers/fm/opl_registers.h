// The OPL2 register map as the CMF sequencer writes it, named once: which
// registers there are, where a voice's operators sit among them, and what
// each bit of a register means. Only the first bank is written.
//
// A register takes an operator offset (op), a voice 0-8 (v) or neither.
// Voice v's modulator is operator (v / 3) * 8 + v % 3 (FmModulatorOperator)
// and its carrier kOplCarrierOffset above it; in rhythm mode voices 6-8
// lend their operators to the drums (FmDrumFor).
//
//   register             bit  7      6      5      4      3      2      1      0
//   01h    test              -      -      WSE    -      -      -      -      -
//   08h    keyboard          CSM    SEL    -      -      -      -      -      -
//   20h+op character         AM     VIB    EGT    KSR    [--------- MULT ----------]
//   40h+op level             [--- KSL ---] [----------------- TL ------------------]
//   60h+op attack, decay     [---------- AR -----------] [---------- DR -----------]
//   80h+op sustain, release  [---------- SL -----------] [---------- RR -----------]
//   A0h+v  pitch             [----------------- F-number bits 7-0 -----------------]
//   B0h+v  key, pitch        -      -      KEY    [----- BLOCK ------] [ F-num 9-8 ]
//   BDh    rhythm            AMD    VIBD   RHY    BD     SD     TOM    CYM    HH
//   C0h+v  feedback          -      -      -      -      [------- FB -------] CON
//   E0h+op waveform          -      -      -      -      -      -      [--- WS ----]
//
// WSE lets E0h choose a waveform; TL is attenuation (3Fh silent); AR, DR
// and RR are rates (0Fh fastest); KEY sounds the voice; AMD and VIBD deepen
// tremolo and vibrato; RHY turns voices 6-8 into the five drums whose keys
// are BD (bass drum), SD (snare), TOM, CYM (cymbal) and HH (hi-hat).
//
// Fields are (lowest bit, width); OplPut and OplGet are the only shifts and
// masks, so each field is written as its name wherever it is used. No
// standard headers: the sequencer is also compiled as 16-bit DOS code.
#pragma once

#include <stdint.h>

// --- Registers ------------------------------------------------------------------
enum : uint8_t {
  kOplTestRegister = 0x01,
  kOplKeyboardRegister = 0x08,
  kOplRhythmRegister = 0xBD,
};
// The first register of each kind; an operator offset or a voice is added.
enum : uint8_t {
  kOplCharacterBase = 0x20,       // + op
  kOplLevelBase = 0x40,           // + op
  kOplAttackDecayBase = 0x60,     // + op
  kOplSustainReleaseBase = 0x80,  // + op
  kOplFnumberLowBase = 0xA0,      // + v
  kOplKeyBlockBase = 0xB0,        // + v
  kOplFeedbackBase = 0xC0,        // + v
  kOplWaveformBase = 0xE0,        // + op
};

// --- Operators ------------------------------------------------------------------
// A voice's carrier lies this far above its modulator.
enum : uint8_t { kOplCarrierOffset = 3 };

// --- Fields ---------------------------------------------------------------------
struct OplField {
  uint8_t low_bit;
  uint8_t bits;
};

constexpr OplField kOplWaveformSelectEnable = {5, 1};  // 01h WSE
constexpr OplField kOplKeyScaleLevel = {6, 2};         // 40h KSL
constexpr OplField kOplTotalLevel = {0, 6};            // 40h TL
constexpr OplField kOplSustainLevel = {4, 4};          // 80h SL
constexpr OplField kOplReleaseRate = {0, 4};           // 80h RR
constexpr OplField kOplFnumberLow = {0, 8};            // A0h F-number bits 7-0
constexpr OplField kOplKeyOn = {5, 1};                 // B0h KEY
constexpr OplField kOplBlock = {2, 3};                 // B0h BLOCK
constexpr OplField kOplFnumberHigh = {0, 2};           // B0h F-number bits 9-8
constexpr OplField kOplTremoloDepth = {7, 1};          // BDh AMD
constexpr OplField kOplVibratoDepth = {6, 1};          // BDh VIBD
constexpr OplField kOplRhythmMode = {5, 1};            // BDh RHY
constexpr OplField kOplDrumKeys = {0, 5};              // BDh BD SD TOM CYM HH
constexpr OplField kOplBassDrumKey = {4, 1};           // BDh BD
constexpr OplField kOplSnareKey = {3, 1};              // BDh SD
constexpr OplField kOplTomTomKey = {2, 1};             // BDh TOM
constexpr OplField kOplCymbalKey = {1, 1};             // BDh CYM
constexpr OplField kOplHiHatKey = {0, 1};              // BDh HH

constexpr uint8_t OplFieldMask(OplField field) {
  return static_cast<uint8_t>(((1u << field.bits) - 1) << field.low_bit);
}
// The bits of a register byte that hold value in field (the value cut to
// the field's width).
constexpr uint8_t OplPut(OplField field, uint16_t value) {
  return static_cast<uint8_t>((value << field.low_bit) & OplFieldMask(field));
}
// The value field holds in a register byte.
constexpr uint8_t OplGet(OplField field, uint8_t register_value) {
  return static_cast<uint8_t>((register_value & OplFieldMask(field)) >> field.low_bit);
}
