// korvplay on a hosted platform: the platform, then the hosted voice driver
// that answers calls to the loaded driver image, then the program. (Under
// DOS, main.cpp: the driver is the image itself.)
#include "drivers/voice/voice_driver.h"
#include "platform/startup.h"
#include "vocplay/korvplay.h"

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  StartHostedVoiceDriver();
  KorvplayMain();
}
