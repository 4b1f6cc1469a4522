// Starting the hosted FM driver: its place among the interrupt vectors and
// the end of its sound with the program. Kept apart from the driver, which
// the tests call without a platform.
#include "drivers/audio/audio_output.h"
#include "drivers/fm/fm_driver.h"
#include "drivers/fm/fm_driver_interface.h"
#include "platform/driver_host.h"
#include "platform/startup.h"

void StartHostedFmDriver() {
  BindHostedInterruptDriver(fm_driver::kFirstVector, fm_driver::kSignatureOffset,
                            fm_driver::kSignature, HostedFmDriverCall);
  PlatformSetExitHook(AudioOutputClose);
}
