// korcplay on a hosted platform: the platform, then the hosted FM driver at
// an interrupt vector, then the program. (Under DOS, main.cpp: the resident
// driver is the machine's own.)
#include "cmfplay/korcplay.h"
#include "drivers/fm/fm_driver.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  StartHostedFmDriver();
  KorcplayMain();
}
