/*
 * Calls that end the program run inside ErrorlevelOf, which hands back the errorlevel they end
 * with, and the fake console's output is then compared as a whole. That output builds up over the
 * calls of one test, so a single comparison checks several lines and their order. The table test
 * stands outside the fixture and calls FakeReset for each case, or the lines of earlier cases
 * would add up.
 */
#include "core/outcome.h"

#include <string>

#include "core/runtime_error.h"
#include "tests/core/core_test_fixture.h"
#include "tests/support/console_lines.h"

using OutcomeTest = FakeMachineTest;

TEST_F(OutcomeTest, FatalErrorPrintsTwoMarkedLinesAndEndsWithFour) {
  EXPECT_EQ(ErrorlevelOf([] { FatalError("Init Error."); }), 4);
  // Spelled out as bytes instead of through MarkedLine, so the mark and the CR LF are checked
  // without relying on that helper.
  EXPECT_EQ(FakeConsoleOutput(),
            "\xFE Critical Error : Init Error.\r\n\xFE Exiting at Errorlevel 4\r\n");
}

TEST_F(OutcomeTest, FatalErrorWithEmptyTextKeepsTheTrailingSpace) {
  EXPECT_EQ(ErrorlevelOf([] { FatalError(""); }), 4);
  EXPECT_EQ(FakeConsoleOutput(),
            MarkedLine("Critical Error : ") + MarkedLine("Exiting at Errorlevel 4"));
}

TEST_F(OutcomeTest, LinesJoinTextAndTailAndCutEachAt255) {
  PrintLine("Error Loading ", "TUNE.CMF");
  PrintMarkedLine("Playing ", "PAGE.VOC");
  PrintLine("");
  // 300 characters lose their last 45, and the line end still follows the 255 that remain.
  std::string long_text(300, 'x');
  PrintLine(long_text.c_str());
  EXPECT_EQ(FakeConsoleOutput(), PlainLine("Error Loading TUNE.CMF") +
                                     MarkedLine("Playing PAGE.VOC") + PlainLine("") +
                                     PlainLine(std::string(255, 'x')));
}

TEST_F(OutcomeTest, EndProgramEndsWithTheErrorlevel) {
  EXPECT_EQ(ErrorlevelOf([] { EndProgram(3); }), 3);
  EXPECT_EQ(FakeConsoleOutput(), "");
}

TEST(RuntimeErrorLine, NamesTheErrorAndTheCallSite) {
  struct Case {
    uint16_t error;
    RuntimeSite site;
    const char* line;
    int errorlevel;
  };
  // The high word of the site is the segment and the low word the offset: 0x1ABC'00EF prints as
  // 1ABC:00EF. The line shows the error in full while the errorlevel keeps one byte, so 300 gives
  // 300 - 256 = 44.
  const Case cases[] = {
      {100, 0x1004'0020, "Runtime error 100 at 1004:0020.\r\n", 100},
      {5, 0x1ABC'00EF, "Runtime error 5 at 1ABC:00EF.\r\n", 5},
      {162, 0x0000'0000, "Runtime error 162 at 0000:0000.\r\n", 162},
      {2, 0xFFFF'FFFF, "Runtime error 2 at FFFF:FFFF.\r\n", 2},
      {300, 0x1000'0001, "Runtime error 300 at 1000:0001.\r\n", 44},  // low eight bits
  };
  for (const Case& c : cases) {
    FakeReset();
    EXPECT_EQ(ErrorlevelOf([&] { RuntimeErrorStop(c.error, c.site); }), c.errorlevel) << c.line;
    EXPECT_EQ(FakeConsoleOutput(), c.line);
  }
}

TEST_F(OutcomeTest, AFailedConsoleWriteEndsWithError101) {
  FakeFailConsoleAfter(1);
  PrintMarkedLine("first");
  // The second line fails, and so does the run-time error line after it:
  // the end still comes, with 101, and nothing more is written.
  EXPECT_EQ(ErrorlevelOf([] { PrintMarkedLine("second"); }), 101);
  EXPECT_EQ(FakeConsoleOutput(), MarkedLine("first"));
}
