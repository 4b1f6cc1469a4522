// The start of a program on the in-memory platform: only the command line
// is taken; everything else is what the test scripted.
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/startup.h"

void PlatformStart(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  FakeSetArguments(arguments);
}
