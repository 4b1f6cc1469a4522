// The place of the program's own files on the in-memory platform: whatever
// the test sets, none after FakeReset.
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_state.h"
#include "platform/program_files.h"

bool HostProgramFileDirectory(ShortText* directory) {
  TextAssign(directory, Fake().program_file_directory.c_str());
  return directory->length > 0;
}

void FakeSetProgramFileDirectory(const std::string& directory) {
  Fake().program_file_directory = directory;
}
