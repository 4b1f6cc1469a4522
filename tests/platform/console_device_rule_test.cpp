// The rule that decides whether the terminal KORVAN_CONSOLE names can be
// the console, and the reason the sysop reads when it cannot.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/linux_console.h"

TEST(ConsoleDeviceRule, OnlyAnOpenedTerminalIsTheConsole) {
  struct Case {
    int open_error;
    bool is_terminal;
    bool usable;
    const char* reason;
  };
  const Case cases[] = {
      {0, true, true, ""},
      {0, false, false, "cannot be the console: not a terminal"},
      {ENOENT, false, false, "cannot be the console: No such file or directory"},
      {EACCES, false, false, "cannot be the console: Permission denied"},
      {EISDIR, false, false, "cannot be the console: Is a directory"},
      {ENXIO, false, false, "cannot be the console: No such device or address"},
  };
  for (const Case& c : cases) {
    std::string reason = "stale";
    EXPECT_EQ(ConsoleDeviceUsable(c.open_error, c.is_terminal, &reason), c.usable) << c.open_error;
    EXPECT_EQ(reason, c.reason) << c.open_error;
  }
}
