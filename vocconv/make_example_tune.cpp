// Writes the example CMF page tune, examples/sounds/page.cmf, with the
// project's own CMF writer (the one the FM tests build their fixtures with),
// so the committed tune can always be made again from source:
//
//   make_example_tune OUTPUT.cmf
#include <stdio.h>

#include <string>

#include "fixtures/cmf_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("Usage: make_example_tune OUTPUT.cmf\n", stderr);
    return 2;
  }
  std::string tune = MakeExampleCmfTune();
  FILE* file = fopen(argv[1], "wb");
  if (file == nullptr) {
    perror(argv[1]);
    return 1;
  }
  bool written = fwrite(tune.data(), 1, tune.size(), file) == tune.size();
  if (fclose(file) != 0 || !written) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
