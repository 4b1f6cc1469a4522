// The hosted FM driver: one FmEngine on the emulated chip, rendered from the
// shared audio output's thread, and the function calls of the resident
// driver's interface answered on the caller's thread under the output's
// lock. Addresses arrive as far addresses; every byte the engine reads of
// them lies within what the far-memory map says is there.
//
// The engine and its chip are made on the first call and never destroyed:
// the audio thread may still be rendering when the process ends.
//
// A reset mutes the engine at once, but the device still holds what the
// chip rendered before it. After the last frames of sound the driver counts
// down the output's latency in silence, and AudioOutputClose waits for that
// count, so the end of the music is heard before the device goes away.
#include "drivers/fm/fm_driver.h"

#include "drivers/audio/audio_output.h"
#include "drivers/fm/fm_driver_interface.h"
#include "drivers/fm/fm_engine.h"
#include "drivers/fm/opl_chip.h"
#include "platform/far_memory.h"

namespace {

struct HostedFm {
  NukedOplChip chip;
  FmEngine engine;
  bool output_open = false;
  uint32_t tail_frames_owed = 0;  // silence still to render after the sound
  FarAddress status_address = {0, 0};
};

HostedFm* HostedFmState = nullptr;

HostedFm& Hosted() {
  if (HostedFmState == nullptr) {
    HostedFmState = new HostedFm;
    FmEngineInit(&HostedFmState->engine, &HostedFmState->chip);
  }
  return *HostedFmState;
}

void RenderHostedFm(int16_t* frames, uint32_t frame_count, void* context) {
  HostedFm& fm = *static_cast<HostedFm*>(context);
  const bool sounding = !fm.engine.muted;
  FmEngineRender(&fm.engine, frames, frame_count);
  if (sounding) {
    fm.tail_frames_owed = kAudioOutputLatencyFrames;
  } else {
    fm.tail_frames_owed -= frame_count < fm.tail_frames_owed ? frame_count : fm.tail_frames_owed;
  }
}

bool TailInDevice(void* context) {
  return static_cast<HostedFm*>(context)->tail_frames_owed > 0;
}

bool EnsureOutputOpen(HostedFm& fm) {
  if (fm.output_open && AudioOutputIsOpen()) return true;
  fm.tail_frames_owed = 0;
  fm.output_open = AudioOutputOpen(RenderHostedFm, TailInDevice, &fm);
  return fm.output_open;
}

// Holds the audio thread off for the lifetime of the guard, when it runs.
class RenderGuard {
 public:
  explicit RenderGuard(const HostedFm& fm) : locked_(fm.output_open && AudioOutputIsOpen()) {
    if (locked_) AudioOutputLock();
  }
  ~RenderGuard() { Release(); }
  void Release() {
    if (locked_) AudioOutputUnlock();
    locked_ = false;
  }
  RenderGuard(const RenderGuard&) = delete;
  RenderGuard& operator=(const RenderGuard&) = delete;

 private:
  bool locked_;
};

FarAddress ArgumentAddress(const DriverCallRecord* registers) {
  return FarAddress{registers->dx, registers->ax};
}

// The bytes mapped from address on; 0 when nothing is.
uint32_t ReadableBytes(FarAddress address) {
  return FarPointer(address) == nullptr ? 0 : FarBytesAvailable(address);
}

void SetStatusByte(HostedFm& fm, DriverCallRecord* registers) {
  FarAddress address = ArgumentAddress(registers);
  uint8_t* status =
      ReadableBytes(address) == 0 ? nullptr : static_cast<uint8_t*>(FarPointer(address));
  FarAddress previous = fm.status_address;
  {
    RenderGuard guard(fm);
    FmEngineSetStatusByte(&fm.engine, status);
  }
  fm.status_address = status == nullptr ? FarAddress{0, 0} : address;
  registers->ax = previous.offset;
  registers->dx = previous.segment;
}

void SetInstruments(HostedFm& fm, DriverCallRecord* registers) {
  const FarAddress table = ArgumentAddress(registers);
  RenderGuard guard(fm);
  SequencerSetInstruments(&fm.engine.sequencer, table, ReadableBytes(table), registers->cx);
  registers->ax = fm_driver::kOk;
}

void SetClockRate(HostedFm& fm, DriverCallRecord* registers) {
  RenderGuard guard(fm);
  FmEngineSetClockDivisor(&fm.engine, registers->ax);
  registers->ax = fm_driver::kOk;
}

void PlayMusic(HostedFm& fm, DriverCallRecord* registers) {
  const FarAddress music = ArgumentAddress(registers);
  const uint32_t length_bytes = ReadableBytes(music);
  if (length_bytes == 0) {
    registers->ax = fm_driver::kNoMusic;
    return;
  }
  if (!EnsureOutputOpen(fm)) {
    registers->ax = fm_driver::kFailed;
    return;
  }
  RenderGuard guard(fm);
  if (SequencerIsPlaying(&fm.engine.sequencer)) {
    registers->ax = fm_driver::kAlreadyPlaying;
    return;
  }
  FmEnginePlay(&fm.engine, music, length_bytes);
  registers->ax = fm_driver::kOk;
  // A sound server's stream starts here, its first period the music's.
  guard.Release();
  AudioOutputStartAtRate(kAudioOutputRateHz);
}

void Reset(HostedFm& fm, DriverCallRecord* registers) {
  {
    RenderGuard guard(fm);
    // Music cut short (a key, the page time) is dropped from the device's
    // buffer too; the end of a tune that played out is still heard.
    if (SequencerIsPlaying(&fm.engine.sequencer)) AudioOutputDiscard();
    FmEngineReset(&fm.engine);
  }
  registers->ax = EnsureOutputOpen(fm) ? fm_driver::kOk : fm_driver::kFailed;
}

}  // namespace

void HostedFmDriverCall(DriverCallRecord* registers) {
  HostedFm& fm = Hosted();
  switch (registers->bx) {
    case fm_driver::kSetStatusByte:
      SetStatusByte(fm, registers);
      break;
    case fm_driver::kSetInstruments:
      SetInstruments(fm, registers);
      break;
    case fm_driver::kSetClockRate:
      SetClockRate(fm, registers);
      break;
    case fm_driver::kPlayMusic:
      PlayMusic(fm, registers);
      break;
    case fm_driver::kReset:
      Reset(fm, registers);
      break;
    default:
      registers->ax = fm_driver::kUnknownFunction;
      break;
  }
}
