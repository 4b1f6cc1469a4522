// The OPL2/OPL3 FM chip as the FM driver sees it: registers to write and
// stereo frames to render at the output rate. Writes take effect in the
// frames rendered after them, so a driver that interleaves its register
// writes with rendering gets them at the frame it meant.
//
// Two chips stand behind it: NukedOplChip, the emulated chip that really
// sounds, and RecordingOplChip, which renders silence and keeps every write
// with the frame position it arrived at, for register-trace tests.
#pragma once

#include <stdint.h>

#include <vector>

class OplChip {
 public:
  virtual ~OplChip() = default;
  // register_index 0x000-0x0FF is the first bank, 0x100-0x1FF the second.
  virtual void WriteRegister(uint16_t register_index, uint8_t value) = 0;
  // Fills frame_count interleaved stereo frames (L, R).
  virtual void RenderFrames(int16_t* frames, uint32_t frame_count) = 0;
};

// The emulated chip, running at kAudioOutputRateHz.
class NukedOplChip : public OplChip {
 public:
  NukedOplChip();
  ~NukedOplChip() override;
  NukedOplChip(const NukedOplChip&) = delete;
  NukedOplChip& operator=(const NukedOplChip&) = delete;

  void WriteRegister(uint16_t register_index, uint8_t value) override;
  void RenderFrames(int16_t* frames, uint32_t frame_count) override;

 private:
  struct Emulator;
  Emulator* emulator_;
};

struct OplWrite {
  uint64_t frame_position;  // frames rendered before the write arrived
  uint16_t register_index;
  uint8_t value;
};

class RecordingOplChip : public OplChip {
 public:
  void WriteRegister(uint16_t register_index, uint8_t value) override;
  void RenderFrames(int16_t* frames, uint32_t frame_count) override;

  const std::vector<OplWrite>& Writes() const { return writes_; }
  void ClearWrites() { writes_.clear(); }
  uint64_t FramesRendered() const { return frames_rendered_; }
  // The last value written to register_index, or -1 when it was never written.
  int LastValue(uint16_t register_index) const;

 private:
  std::vector<OplWrite> writes_;
  uint64_t frames_rendered_ = 0;
  int16_t registers_[0x200] = {};
  bool written_[0x200] = {};
};
