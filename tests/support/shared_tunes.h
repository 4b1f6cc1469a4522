// The two real CMF tunes kept in the shared folder beside the checkout. CI
// always has that folder; a checkout on its own does not, and the tests that
// play real music then say so and skip instead of failing.
#pragma once

#include <string>

std::string SharedTunePath(const std::string& name);
// The tune's bytes, or empty when the shared folder is not there.
std::string ReadSharedTune(const std::string& name);
bool SharedTunesPresent();

#define KOR_SKIP_WITHOUT_SHARED_TUNES()                                               \
  do {                                                                                \
    if (!SharedTunesPresent())                                                        \
      GTEST_SKIP() << "the shared folder with the real CMF tunes is not beside this " \
                      "checkout (../shared/cmf)";                                     \
  } while (0)
