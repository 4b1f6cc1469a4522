// KORVPLAY under DOS: the platform, then the program, which loads
// CT-VOICE.DRV into its driver block and far-calls it.
#include "platform/bios_services.h"
#include "platform/far_access.h"
#include "platform/startup.h"
#include "vocplay/korvplay.h"
#include "vocplay/voice_driver_calls.h"
#include "vocplay/voice_driver_loader.h"

namespace {

// The driver's status word falls to 0 once the last block is in its DMA
// ring, so its interrupt handler still plays up to two halves (a quarter
// of a second at the lowest rate) and then unhooks itself. DOS frees the
// driver block when the process ends: until then the handler must be gone.
constexpr int32_t kUnhookWaitTicks = 7;  // day ticks, between 330 and 385 ms

bool IrqVectorInDriverBlock() {
  const uint32_t first = static_cast<uint32_t>(VoiceDriverEntry.segment) << 4;
  const uint32_t end = first + DriverBlockBytes();
  for (uint8_t n = 0; n < 16; ++n) {
    const uint8_t vector =
        n < 8 ? static_cast<uint8_t>(0x08 + n) : static_cast<uint8_t>(0x70 + n - 8);
    const uint16_t offset = FarPeek16(FarAddress{0, static_cast<uint16_t>(vector * 4)});
    const uint16_t segment = FarPeek16(FarAddress{0, static_cast<uint16_t>(vector * 4 + 2)});
    const uint32_t at = (static_cast<uint32_t>(segment) << 4) + offset;
    if (at >= first && at < end) return true;
  }
  return false;
}

// A driver that never played (the page ended before its first buffer) has
// nothing left to play out and is terminated at once.
void WaitForDriverUnhook() {
  if (VoiceDriverEntry.segment == 0) return;
  const int32_t start = ReadDayTicks();
  while (IrqVectorInDriverBlock()) {
    if (!VoiceOutputStarted || DayTicksBetween(start, ReadDayTicks()) >= kUnhookWaitTicks) {
      VoiceTerminate();  // cuts what is left rather than leave the vector behind
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  PlatformSetExitHook(WaitForDriverUnhook);
  KorvplayMain();
}
