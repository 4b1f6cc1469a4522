// DOS keeps one case and no package manager.
#include "platform/host_files.h"

void HostShownName(const char* name, ShortText* shown) {
  TextAssign(shown, name);
}

bool HostPackageOwning(const char*, ShortText* package) {
  TextClear(package);
  return false;
}
