// What the core tests share: a clean fake machine for every test; the end
// of the program caught as its errorlevel and console lines come from the
// shared test support.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_platform.h"
#include "tests/support/console_lines.h"
#include "tests/support/fake_machine.h"

class FakeMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeReset(); }
};
