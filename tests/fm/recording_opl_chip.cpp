// The recording chip; see recording_opl_chip.h.
#include "tests/fm/recording_opl_chip.h"

#include <string.h>

// Keeps nine bits of the index, so 0x3A0 lands on 0x1A0, then logs the write in arrival order and
// stores it as the register's latest value. The position logged is the frame count before the
// write, so writes made between two renders share one position.
void RecordingOplChip::WriteRegister(uint16_t register_index, uint8_t value) {
  register_index &= 0x1FF;
  writes_.push_back(OplWrite{frames_rendered_, register_index, value});
  registers_[register_index] = value;
  written_[register_index] = true;
}

// Two 16-bit samples are cleared for each frame, so the buffer must hold frame_count * 2 of them.
void RecordingOplChip::RenderFrames(int16_t* frames, uint32_t frame_count) {
  memset(frames, 0, static_cast<size_t>(frame_count) * 2 * sizeof(int16_t));
  frames_rendered_ += frame_count;
}

// Reads the register copy and not the log, so the answer survives ClearWrites. The written_ flag
// tells a register set to 0 from one never written.
int RecordingOplChip::LastValue(uint16_t register_index) const {
  register_index &= 0x1FF;
  return written_[register_index] ? registers_[register_index] : -1;
}
