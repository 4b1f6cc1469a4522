// The emulated chip behind OplChip: the Nuked OPL3 core of libadplug
// (CNemuopl), used only as the chip. It resamples from the chip's own
// 49,716 Hz to the output rate and queues writes so that they take effect
// as frames are rendered.
#include "drivers/fm/opl_chip.h"

#include <adplug/nemuopl.h>

#include "drivers/audio/audio_output.h"

struct NukedOplChip::Emulator {
  CNemuopl chip{static_cast<int>(kAudioOutputRateHz)};
};

NukedOplChip::NukedOplChip() : emulator_(new Emulator) {}

NukedOplChip::~NukedOplChip() {
  delete emulator_;
}

void NukedOplChip::WriteRegister(uint16_t register_index, uint8_t value) {
  emulator_->chip.setchip((register_index >> 8) & 1);
  emulator_->chip.write(register_index & 0xFF, value);
}

void NukedOplChip::RenderFrames(int16_t* frames, uint32_t frame_count) {
  // update() takes an int count; render in pieces that always fit.
  constexpr uint32_t kPieceFrames = 1u << 16;
  while (frame_count > 0) {
    uint32_t piece = frame_count < kPieceFrames ? frame_count : kPieceFrames;
    emulator_->chip.update(frames, static_cast<int>(piece));
    frames += piece * 2;
    frame_count -= piece;
  }
}
