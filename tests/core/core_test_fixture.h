// What the core tests share, all from the shared test support: a clean
// fake machine for every test (FakeMachineTest), the end of the program
// caught as its errorlevel, and console lines.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_platform.h"
#include "tests/support/console_lines.h"
#include "tests/support/fake_machine.h"
