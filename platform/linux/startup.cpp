// The start of a hosted program. Kept apart from the rest of the Linux
// platform: it is the one piece that pulls in the hosted sound drivers.
#include "platform/startup.h"

#include "drivers/fm/fm_driver.h"
#include "drivers/voice/voice_driver.h"
#include "platform/driver_call.h"
#include "platform/far_memory.h"
#include "platform/linux/day_ticks.h"
#include "platform/linux/dos_process.h"
#include "platform/linux/process_signals.h"

namespace {

// Conventional memory left to the program: 640 KB (40960 paragraphs) less
// the 100 KB (6400 paragraphs) that DOS, the resident programs and the
// program's own image and stack would take.
enum : uint32_t { kConventionalMemoryParagraphs = 40960 - 6400 };

// The vector the resident FM driver is found at.
enum : uint8_t { kFmDriverVector = 0x80 };

}  // namespace

void PlatformStart(int argc, char** argv) {
  DosOpenStandardHandles();  // before any descriptor of the program's own
  DosKeepArguments(argc, argv);
  ArenaReset(kConventionalMemoryParagraphs);
  ProcessSignalsInstall();
  DayTicksStart();
  BindHostedVoiceDriver(HostedVoiceDriverCall);
  BindHostedInterruptDriver(kFmDriverVector, kFmDriverSignature, HostedFmDriverCall);
}
