// The start of a DOS program: the command line from the PSP, the break and
// critical-error handlers in place. The start-up code has already shrunk
// the program's memory block to what it needs.
#include "platform/startup.h"

#include "platform/dos/dos_platform.h"
#include "platform/dos/real_mode.h"

void PlatformStart(int, char**) {
  DosReadCommandLine();
  kor_install_handlers();
}
