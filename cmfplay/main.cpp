#include "platform/startup.h"

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  return 0;
}
