// The start of a hosted program: the command line, conventional memory,
// the signals and the day tick counter. The sound drivers are the program's
// own to start (each program's hosted main).
#include "platform/startup.h"

#include "platform/far_memory.h"
#include "platform/hosted/arena.h"
#include "platform/linux/dos_process.h"
#include "platform/linux/linux_bios.h"
#include "platform/linux/process_signals.h"

namespace {

// Conventional memory left to the program: 640 KB (40960 paragraphs) less
// the 100 KB (6400 paragraphs) that DOS, the resident programs and the
// program's own image and stack would take.
enum : uint32_t { kConventionalMemoryParagraphs = 40960 - 6400 };

}  // namespace

void PlatformStart(int argc, char** argv) {
  DosOpenStandardHandles();  // before any descriptor of the program's own
  DosKeepArguments(argc, argv);
  ArenaReset(kConventionalMemoryParagraphs);
  ProcessSignalsInstall();
  DayTicksStart();
}
