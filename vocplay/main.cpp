#include "platform/startup.h"
#include "vocplay/korvplay.h"

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  KorvplayMain();
}
