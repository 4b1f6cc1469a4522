// Starting the hosted voice driver: its binding to loaded driver images and
// the end of its sound with the program. Kept apart from the driver, which
// the tests call without a platform.
#include "drivers/audio/audio_output.h"
#include "drivers/voice/voice_driver.h"
#include "drivers/voice/voice_driver_interface.h"
#include "platform/driver_host.h"
#include "platform/startup.h"

void StartHostedVoiceDriver() {
  BindHostedVoiceDriver(voice_driver::kIdOffset, voice_driver::kId, HostedVoiceDriverCall);
  PlatformSetExitHook(AudioOutputClose);
}
