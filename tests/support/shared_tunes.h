// The two real CMF tunes kept in the shared folder beside the checkout. CI
// always has that folder; a checkout on its own does not, and the tests that
// play real music then say so and skip instead of failing. Where
// KOR_SHARED_REQUIRED is set (CI sets it) the folder's absence fails them.
#pragma once

#include <string>

std::string SharedTunePath(const std::string& name);
// The tune's bytes, or empty when the shared folder is not there.
std::string ReadSharedTune(const std::string& name);
bool SharedTunesPresent();
// Whether a missing shared folder is a failure rather than a skip.
bool SharedTunesRequired();

#define KOR_SHARED_TUNES_MISSING \
  "needs ../shared/cmf, the shared folder with the real CMF tunes, which is not there"
#define KOR_SKIP_WITHOUT_SHARED_TUNES()                                              \
  do {                                                                               \
    if (!SharedTunesPresent()) {                                                     \
      if (SharedTunesRequired())                                                     \
        GTEST_FAIL() << KOR_SHARED_TUNES_MISSING << " (KOR_SHARED_REQUIRED is set)"; \
      GTEST_SKIP() << KOR_SHARED_TUNES_MISSING;                                      \
    }                                                                                \
  } while (0)
