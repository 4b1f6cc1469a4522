// KORVCFG under DOS: the platform, then the tool.
#include "korvcfg/korvcfg.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  KorvcfgMain();
}
