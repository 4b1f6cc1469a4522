// DOS keeps no place of a program's own files apart from PATH.
#include "platform/program_files.h"

bool HostProgramFileDirectory(ShortText* directory) {
  TextClear(directory);
  return false;
}
