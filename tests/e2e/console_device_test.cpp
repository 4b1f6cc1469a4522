// KORVAN_CONSOLE: the sysop's own terminal as the console while standard
// input and output are the caller's connection. The test plays the BBS: a
// pipe of the caller's bytes on standard input (among them C, which must
// not count), standard output a pipe of its own, and a pseudo-terminal
// named by the variable, on which the banner must appear, the sysop's key
// is typed and the terminal's settings must be back at the end.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures/bbs_records.h"
#include "fixtures/voc_writer.h"
#include "tests/support/console_run.h"
#include "tests/support/process_runner.h"

namespace {

TEST(ConsoleDevice, KeysAndLinesGoThroughTheNamedTerminalNotTheCallersConnection) {
  const ConsoleAnswer cases[] = {
      {"korvplay", "PAGE.VOC", "Playing PAGE.VOC", "a", "\xFE Abort Page : Exiting at Errorlevel 1",
       1},
      {"korcplay", "PAGE.CMF", "Press A)bort, C)hat to User or S)top No More Pages", "S",
       "\xFE Sysop No More Pages : Exiting at Errorlevel 2", 2},
  };
  for (const ConsoleAnswer& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string root = MakeTempBbs(30);
    WriteFileBytes(root + "/page/PAGE.VOC", VocToneFile(20.0));
    WriteFileBytes(root + "/page/PAGE.CMF",
                   ReadFileBytes(std::string(KOR_SOURCE_DIR) + "/examples/sounds/page.cmf"));
    RunOptions options =
        PageRunOptions(c.program, root + "/bbs", root + "/page", "/dev/null", "dummy");
    options.arguments = {c.sound};
    // The caller types C (chat) and more on the connection before and
    // while the page plays: none of it may answer the page.
    const ConsoleRun run = RunWithConsole(options, "CCCC\r\nccc", c.cue, c.key);
    ExpectAnsweredOnTheConsole(run, c.line, c.errorlevel);
    RemoveTree(root);
  }
}

TEST(ConsoleDevice, AValueThatNamesNoUsableTerminalIsOneLineAndErrorlevelOne) {
  struct Case {
    const char* what;
    std::string value;
    const char* reason;
  };
  const std::string root = MakeTempBbs(30);
  WriteFileBytes(root + "/plain", "not a terminal");
  const Case cases[] = {
      {"missing", root + "/no-such-tty", "No such file or directory"},
      {"a plain file", root + "/plain", "not a terminal"},
      {"a directory", root, "Is a directory"},
  };
  for (const char* program : {"korvplay", "korcplay", "korvcfg"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.what);
      RunOptions options =
          PageRunOptions(program, root + "/bbs", root + "/page", "/dev/null", "dummy");
      options.arguments = {"PAGE.VOC"};
      const ConsoleRun run = RunWithConsole(options, "", "", "", c.value);
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.errors, std::string(program) + ": KORVAN_CONSOLE=" + c.value +
                                ": cannot be the console: " + c.reason + "\n");
    }
  }
  RemoveTree(root);
}

}  // namespace
