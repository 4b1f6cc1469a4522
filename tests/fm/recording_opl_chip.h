// A chip that renders silence and keeps every register write with the frame
// position it arrived at: the fake behind register-trace tests of the
// sequencer and the engine.
#pragma once

#include <stdint.h>

#include <vector>

#include "drivers/fm/opl_chip.h"

struct OplWrite {
  uint64_t frame_position;  // frames rendered before the write arrived
  uint16_t register_index;
  uint8_t value;
};

class RecordingOplChip final : public OplChip {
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
