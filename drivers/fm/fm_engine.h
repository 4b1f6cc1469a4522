// The FM engine: the sequencer, its music clock and the chip, rendered
// together. The clock is the frames rendered: tick k falls due after
// FmFramesForTicks(k, divisor) frames, and its events are written to the
// chip just before that frame is rendered, so timing is exact to the frame
// however the rendering is cut into pieces.
//
// The hosted driver runs one engine from the audio thread; tests, the
// render benchmark and the fuzz target run engines offline, with the real
// chip or the recording fake.
#pragma once

#include <stdint.h>

#include "drivers/fm/cmf_sequencer.h"
#include "drivers/fm/fm_frame_clock.h"
#include "drivers/fm/opl_chip.h"

struct FmEngine {
  OplChip* chip;
  CmfSequencer sequencer;
  uint32_t clock_divisor;  // 1-65536
  uint64_t clock_frames;   // frames rendered since the clock last started
  uint64_t clock_ticks;    // ticks run since then
  bool muted;              // renders silence without running the chip
  uint8_t* status_byte;    // the caller's status byte, or nullptr
};

// A reset engine: built-in instruments, the default clock, muted.
void FmEngineInit(FmEngine* engine, OplChip* chip);
// Stops and silences everything at once and restores the defaults; the
// output stays silent until the next play.
void FmEngineReset(FmEngine* engine);
// Where the sequencer's status goes from now on (nullptr for nowhere); the
// byte is set to 0. Changes are stored atomically, for a program that reads
// the byte on another thread, and signalled to a program waiting for one.
void FmEngineSetStatusByte(FmEngine* engine, uint8_t* status_byte);
// Takes effect at once: the clock starts counting afresh from here.
void FmEngineSetClockDivisor(FmEngine* engine, uint16_t divisor);
void FmEnginePlay(FmEngine* engine, FarAddress music, uint32_t music_length_bytes);
void FmEngineRender(FmEngine* engine, int16_t* frames, uint32_t frame_count);

// Offline use: takes a whole CMF file image as the player hands it over
// (instrument table and music at the offsets of its header, the divisor from
// its ticks per second) and starts it. False, with nothing started, when
// JudgeCmfImage refuses it, as the player's loader would.
bool FmEnginePlayCmfImage(FmEngine* engine, const uint8_t* image, uint32_t image_length_bytes);
