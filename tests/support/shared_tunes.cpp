/*
 * Reads tunes from a path relative to the source tree. A file that cannot be opened reads as
 * empty, so SharedTunesPresent is false if either tune is missing or empty.
 */
#include "tests/support/shared_tunes.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

std::string SharedTunePath(const std::string& name) {
  return std::string(KOR_SOURCE_DIR) + "/../shared/cmf/" + name;
}

std::string ReadSharedTune(const std::string& name) {
  std::ifstream in(SharedTunePath(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SharedTunesPresent() {
  return !ReadSharedTune("tune-a.cmf").empty() && !ReadSharedTune("tune-b.cmf").empty();
}

bool SharedTunesRequired() {
  // Being set is enough, even to an empty value.
  return getenv("KOR_SHARED_REQUIRED") != nullptr;
}
