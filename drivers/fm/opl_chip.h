// The OPL2/OPL3 FM chip as the FM driver sees it. The sequencer only
// writes registers (OplRegisters); a hosted chip also renders stereo frames
// at the output rate (OplChip), and writes take effect in the frames
// rendered after them, so a driver that interleaves its register writes
// with rendering gets them at the frame it meant.
//
// Behind OplChip stand NukedOplChip, the emulated chip that really sounds,
// and, in the tests, RecordingOplChip (tests/fm/recording_opl_chip.h),
// which renders silence and keeps every write for register-trace tests.
// The resident DOS driver puts the card's own ports behind OplRegisters. No
// standard headers here: the sequencer that includes this is also compiled
// as 16-bit DOS code.
#pragma once

#include <stdint.h>

class OplRegisters {
 public:
  // register_index 0x000-0x0FF is the first bank, 0x100-0x1FF the second.
  virtual void WriteRegister(uint16_t register_index, uint8_t value) = 0;

 protected:
  ~OplRegisters() = default;
};

class OplChip : public OplRegisters {
 public:
  // Fills frame_count interleaved stereo frames (L, R).
  virtual void RenderFrames(int16_t* frames, uint32_t frame_count) = 0;

 protected:
  ~OplChip() = default;
};

// The emulated chip, running at kAudioOutputRateHz.
class NukedOplChip final : public OplChip {
 public:
  NukedOplChip();
  ~NukedOplChip();
  NukedOplChip(const NukedOplChip&) = delete;
  NukedOplChip& operator=(const NukedOplChip&) = delete;

  void WriteRegister(uint16_t register_index, uint8_t value) override;
  void RenderFrames(int16_t* frames, uint32_t frame_count) override;

 private:
  struct Emulator;
  Emulator* emulator_;
};
