// korvcfg on a hosted platform: the platform, then the tool. (Under DOS,
// main.cpp; the tool carries no sound driver on either.)
#include "korvcfg/korvcfg.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  KorvcfgMain();
}
