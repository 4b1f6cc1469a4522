// What the tests on the in-memory platform share: a clean fake machine for
// every test, the end of the program caught as its errorlevel, a runaway
// stand-in driver reported as a failure, and the BBS a page finds on the
// fake machine.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include "fixtures/bbs_records.h"
#include "platform/fake/fake_platform.h"

class FakeMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeReset(); }
};

// Thrown by a stand-in driver that sees the program loop (more calls than
// any page can make), so the test ends instead of hanging.
struct FakeRunaway {
  const char* what;
};

// Runs body; the errorlevel it ended the program with, -1 when it returned,
// -2 (and a test failure) when a stand-in driver saw it run away.
template <typename Body>
int ErrorlevelOf(Body body) {
  try {
    body();
  } catch (const FakeRunaway& runaway) {
    ADD_FAILURE() << runaway.what;
    return -2;
  } catch (const FakeProgramEnded& ended) {
    return ended.errorlevel;
  }
  return -1;
}

// KOR=/BBS holding CONFIG.KOR (with the page length) and CONSTANT.KOR, and
// the current directory /PAGE, where the page's files go.
inline void AddFakeBbs(uint8_t page_length_seconds) {
  FakeSetEnvironment("KOR", "/BBS");
  FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(page_length_seconds));
  FakeAddFile("/BBS/CONSTANT.KOR", MakeConstantRecord());
  FakeAddDirectory("/PAGE");
  FakeSetCurrentDirectory("/PAGE");
}
