// The FM engine; see fm_engine.h.
#include "drivers/fm/fm_engine.h"

#include <string.h>

#include "formats/cmf.h"
#include "platform/driver_host.h"
#include "platform/far_memory.h"

namespace {

void StoreStatus(void* context, uint8_t value) {
  uint8_t* status_byte = static_cast<FmEngine*>(context)->status_byte;
  if (status_byte == nullptr) return;
  // The exchange hands back the old value, so the signal goes out only on a real change; 0 stored
  // over 0 wakes no one.
  if (__atomic_exchange_n(status_byte, value, __ATOMIC_ACQ_REL) != value) {
    SignalDriverStatusChange();  // a waiting program sees the change at once
  }
}

}  // namespace

void FmEngineInit(FmEngine* engine, OplChip* chip) {
  engine->chip = chip;
  engine->status_byte = nullptr;
  // The engine is the status context, so it must stay at this address. status_byte is cleared
  // first because the reset below reports through StoreStatus.
  SequencerInit(&engine->sequencer, chip, StoreStatus, engine);
  FmEngineReset(engine);
}

void FmEngineSetStatusByte(FmEngine* engine, uint8_t* status_byte) {
  engine->status_byte = status_byte;
  StoreStatus(engine, 0);
}

void FmEngineReset(FmEngine* engine) {
  SequencerReset(&engine->sequencer);
  engine->clock_divisor = kFmDefaultClockDivisor;
  engine->clock_frames = 0;
  engine->clock_ticks = 0;
  engine->muted = true;
}

void FmEngineSetClockDivisor(FmEngine* engine, uint16_t divisor) {
  engine->clock_divisor = FmEffectiveClockDivisor(divisor);
  // Ticks counted under the old divisor would put the next due frame in the wrong place under the
  // new one, so both counts restart.
  engine->clock_frames = 0;
  engine->clock_ticks = 0;
}

void FmEnginePlay(FmEngine* engine, FarAddress music, uint32_t music_length_bytes) {
  engine->clock_frames = 0;
  engine->clock_ticks = 0;
  // Stays false after the music ends, so the last releases are still rendered; only a reset mutes
  // again.
  engine->muted = false;
  SequencerPlay(&engine->sequencer, music, music_length_bytes);
}

void FmEngineRender(FmEngine* engine, int16_t* frames, uint32_t frame_count) {
  if (engine->muted) {
    memset(frames, 0, static_cast<size_t>(frame_count) * 2 * sizeof(int16_t));
    return;
  }
  while (frame_count > 0) {
    uint32_t piece = frame_count;
    if (SequencerIsPlaying(&engine->sequencer)) {
      uint64_t due = FmFramesForTicks(engine->clock_ticks + 1, engine->clock_divisor);
      // A small divisor makes several ticks due at one frame (about 27 at divisor 1). Afterwards
      // due lies past clock_frames or the music has ended, so piece is never 0.
      while (due <= engine->clock_frames && SequencerIsPlaying(&engine->sequencer)) {
        SequencerTick(&engine->sequencer);
        ++engine->clock_ticks;
        due = FmFramesForTicks(engine->clock_ticks + 1, engine->clock_divisor);
      }
      // Cuts the piece at the next tick: with the default divisor tick 1 is due at frame 690, so a
      // first call for 1024 frames renders 690, ticks, then renders 334.
      if (SequencerIsPlaying(&engine->sequencer) && due - engine->clock_frames < piece) {
        piece = static_cast<uint32_t>(due - engine->clock_frames);
      }
    }
    engine->chip->RenderFrames(frames, piece);
    frames += static_cast<size_t>(piece) * 2;
    frame_count -= piece;
    engine->clock_frames += piece;
  }
}

// The image is read in place as the music plays, so it must outlive the playing.
bool FmEnginePlayCmfImage(FmEngine* engine, const uint8_t* image, uint32_t image_length_bytes) {
  // The header is read only after this check.
  if (image == nullptr ||
      JudgeCmfImage(image, image_length_bytes, fm_driver::kMaxInstruments) != kCmfPlayable) {
    return false;
  }
  const uint16_t instrument_offset = CmfInstrumentOffset(image);
  const uint16_t music_offset = CmfMusicOffset(image);
  uint16_t divisor = 0;
  CmfClockDivisor(CmfTicksPerSecond(image), &divisor);
  FmEngineSetClockDivisor(engine, divisor);
  const FarAddress at = FarAddressOf(image, image_length_bytes);
  SequencerSetInstruments(&engine->sequencer, FarAdvance(at, instrument_offset),
                          image_length_bytes - instrument_offset, CmfInstrumentCount(image));
  FmEnginePlay(engine, FarAdvance(at, music_offset), image_length_bytes - music_offset);
  return true;
}
