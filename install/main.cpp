// INSTALL under DOS: the platform, then the installer.
#include "install/installer.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  InstallMain();
}
