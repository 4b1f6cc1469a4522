// What the core tests share: a clean fake machine for every test, the end
// of the program caught as its errorlevel, and console lines as bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_platform.h"

class FakeMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeReset(); }
};

// The errorlevel the body ended the program with; -1 when it returned.
template <typename Body>
int ErrorlevelOf(Body body) {
  try {
    body();
  } catch (const FakeProgramEnded& ended) {
    return ended.errorlevel;
  }
  return -1;
}

inline std::string MarkedBytes(const std::string& text) {
  return "\xFE " + text + "\r\n";
}
inline std::string PlainBytes(const std::string& text) {
  return text + "\r\n";
}
