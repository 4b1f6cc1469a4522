// Fuzzes the CMF path: the input is a whole music file held by the
// in-memory platform. LoadCmfFile reads it into CmfImage and calls a
// stand-in FM driver; when it accepts the file, the FM engine plays the
// music offline for a bounded number of timer ticks, reading the image
// where the loader left it through the far-memory map, which ends it at the
// file's last byte. The same bytes also go straight to the engine's own
// image entry (a heap copy of exactly their length: its header is read
// there under the sanitizers, its music through the map), which must refuse
// or play them safely whatever the loader would have said.
//
// Checked besides the sanitizers: a refused file ends the program with 0 or
// 1 before the instruments reach the driver, and a clock rate reaches it
// only as a real divisor; an accepted file has its instrument table and its
// music start inside the bytes loaded; and the engine's status byte is 0
// whenever the music is no longer playing.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "cmfplay/cmf_loader.h"
#include "cmfplay/fm_driver_binding.h"
#include "drivers/fm/fm_engine.h"
#include "drivers/fm/opl_chip.h"
#include "platform/driver_host.h"
#include "platform/fake/fake_platform.h"
#include "platform/far_memory.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

enum : uint32_t {
  kTickBudget = 3000,
  kRenderPieceFrames = 4096,
  kFrameBudget = 4u << 20,  // about 95 s of output at the slowest clock
};

const char kFileName[] = "/PAGE/FUZZ.CMF";
const uint8_t kVector = 0x80;

// A chip that takes every write and renders nothing: the engine's timing
// and the sequencer are what is under test, not the emulator.
class SilentOplChip : public OplChip {
 public:
  void WriteRegister(uint16_t register_index, uint8_t value) override {
    last_ ^= static_cast<uint8_t>(register_index) ^ value;
  }
  void RenderFrames(int16_t*, uint32_t) override {}

 private:
  uint8_t last_ = 0;
};

// What the loader handed the stand-in driver.
struct DriverCalls {
  bool clock_set;
  uint16_t divisor;
  bool instruments_set;
  FarAddress table;
  uint16_t count;
};
DriverCalls RecordedCalls;

void StandInFmDriver(DriverCallRecord* registers) {
  switch (registers->bx) {
    case fm_driver::kSetClockRate:
      RecordedCalls.clock_set = true;
      RecordedCalls.divisor = registers->ax;
      break;
    case fm_driver::kSetInstruments:
      RecordedCalls.instruments_set = true;
      RecordedCalls.table = FarAddress{registers->dx, registers->ax};
      RecordedCalls.count = registers->cx;
      break;
  }
  registers->ax = 0;
}

void PlayWithinBudget(FmEngine* engine, uint8_t* status_byte) {
  static int16_t frames[2 * kRenderPieceFrames];
  uint32_t frames_rendered = 0;
  while (engine->clock_ticks < kTickBudget && frames_rendered < kFrameBudget &&
         SequencerIsPlaying(&engine->sequencer)) {
    FmEngineRender(engine, frames, kRenderPieceFrames);
    frames_rendered += kRenderPieceFrames;
  }
  if (!SequencerIsPlaying(&engine->sequencer)) Check(*status_byte == 0);
  FmEngineReset(engine);
  Check(*status_byte == 0);
}

// The loaded file, as the driver would play it.
void PlayLoadedFile(FmEngine* engine, uint8_t* status_byte, FarAddress music) {
  const uint8_t* image = static_cast<const uint8_t*>(FarPointer(CmfImage));
  Check(image != nullptr && RecordedCalls.clock_set && RecordedCalls.instruments_set);
  const uint32_t length_bytes = CmfImageBytes;
  // What a driver may read from the image is exactly the file, never the
  // padding of its block.
  Check(FarBytesAvailable(CmfImage) == length_bytes);
  Check(music.segment == CmfImage.segment && music.offset < length_bytes);
  Check(RecordedCalls.table.segment == CmfImage.segment);
  Check(RecordedCalls.count <= 128);
  Check(RecordedCalls.table.offset + uint32_t{RecordedCalls.count} * 16 <= length_bytes);

  // The engine reads the image where it lies, through the far-memory map,
  // which ends it at the file's last byte.
  FmEngineSetClockDivisor(engine, RecordedCalls.divisor);
  SequencerSetInstruments(&engine->sequencer, RecordedCalls.table,
                          length_bytes - RecordedCalls.table.offset, RecordedCalls.count);
  FmEnginePlay(engine, music, length_bytes - music.offset);
  PlayWithinBudget(engine, status_byte);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFF + 16) return -1;
  static SilentOplChip chip;
  static FmEngine engine;
  static uint8_t* status_byte = new uint8_t(0x5A);
  static bool ready = false;
  if (!ready) {
    FmEngineInit(&engine, &chip);
    FmEngineSetStatusByte(&engine, status_byte);
    ready = true;
  }

  FakeReset();
  FakeAddFile(kFileName, std::string(reinterpret_cast<const char*>(data), size));
  BindHostedInterruptDriver(kVector, fm_driver::kSignatureOffset, fm_driver::kSignature,
                            StandInFmDriver);
  FmDriverVector = kVector;  // as FindFmDriver leaves it
  RecordedCalls = DriverCalls{};
  CmfImage = FarAddress{0, 0};
  CmfImageBytes = 0;
  try {
    FarAddress music = LoadCmfFile(kFileName);
    PlayLoadedFile(&engine, status_byte, music);
  } catch (const FakeProgramEnded& ended) {
    Check(ended.errorlevel == 0 || ended.errorlevel == 1);
    Check(!RecordedCalls.instruments_set);
    if (RecordedCalls.clock_set) Check(RecordedCalls.divisor != 0);
  }

  // The engine's own entry over the raw bytes, in a block of their size.
  std::unique_ptr<uint8_t[]> raw(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) memcpy(raw.get(), data, size);
  if (FmEnginePlayCmfImage(&engine, raw.get(), static_cast<uint32_t>(size))) {
    PlayWithinBudget(&engine, status_byte);
  }
  return 0;
}
