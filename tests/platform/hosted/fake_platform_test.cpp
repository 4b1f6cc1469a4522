// The in-memory platform answers as DOS and the console do; the tests of the
// core and the players rely on it.
#include "core/tick_timer.h"
#include "platform/bios_services.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "tests/support/fake_machine.h"

namespace {
int BreakActions = 0;
void CountBreakAction() {
  ++BreakActions;
}
}  // namespace

using FakePlatformTest = FakeMachineTest;

TEST_F(FakePlatformTest, FilesAnswerWithDosErrorCodes) {
  FakeAddFile("/BBS/CONFIG.KOR", "abc");
  FakeAddDirectory("/BBS/SUB");
  FakeSetCurrentDirectory("/BBS");
  struct Case {
    const char* name;
    uint16_t find_first, open;
  };
  // A missing name answers 18 to a search but 2 to an open, while a missing directory answers 3 to
  // both.
  const Case cases[] = {
      {"/BBS/CONFIG.KOR", 0, 0},     {"CONFIG.KOR", 0, 0},  // relative to the current directory
      {"../BBS/./CONFIG.KOR", 0, 0}, {"/BBS/config.kor", 18, 2},  // names match exactly
      {"/NONE/CONFIG.KOR", 3, 3},    {"/BBS/SUB", 0, 5},          // a directory cannot be opened
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosFindFirst(c.name, kDosAttrAny), c.find_first) << c.name;
    DosHandle handle = -1;
    EXPECT_EQ(DosOpenFile(c.name, kDosOpenReadDenyNone, &handle), c.open) << c.name;
    if (c.open == 0) {
      EXPECT_EQ(DosCloseFile(handle), 0);
    }
  }
  EXPECT_EQ(DosFindFirst("/BBS/SUB", 0), 18);  // a directory needs its attribute bit
  // Only successful opens were closed above, so a count of 0 also shows that refused opens leave
  // no handle behind.
  EXPECT_EQ(FakeOpenHandles(), 0);
}

TEST_F(FakePlatformTest, ReadsSeeksAndScriptedFailures) {
  FakeAddFile("/F", "0123456789");
  DosHandle handle = -1;
  ASSERT_EQ(DosOpenFile("/F", kDosOpenReadDenyNone, &handle), 0);
  char bytes[8] = {};
  uint16_t got = 0;
  EXPECT_EQ(DosReadFile(handle, bytes, 4, &got), 0);
  EXPECT_EQ(got, 4);
  uint32_t position = 0;
  // Two back from the end of ten bytes is position 8, which leaves "89" for the next read although
  // 8 bytes are asked for.
  EXPECT_EQ(DosSeekFile(handle, -2, kDosSeekEnd, &position), 0);
  EXPECT_EQ(position, 8u);
  EXPECT_EQ(DosReadFile(handle, bytes, 8, &got), 0);
  EXPECT_EQ(got, 2);  // short at the end
  EXPECT_EQ(std::string(bytes, 2), "89");
  // The failure is set by name but strikes a handle that is already open, and the next read uses
  // it up.
  FakeFailRead("/F", 162);
  EXPECT_EQ(DosReadFile(handle, bytes, 1, &got), 162);
  EXPECT_EQ(DosReadFile(handle, bytes, 1, &got), 0);  // once only
  EXPECT_EQ(DosCloseFile(handle), 0);
  EXPECT_EQ(DosCloseFile(handle), 6);
}

TEST_F(FakePlatformTest, EnvironmentNamesAreUpperCasedOnLookup) {
  FakeSetEnvironment("KOR", "/bbs");
  FakeSetEnvironment("lower", "x");
  ShortText value;
  DosGetEnvironment("kor", &value);
  EXPECT_TRUE(TextEquals(&value, "/bbs"));
  DosGetEnvironment("lower", &value);  // looked up as LOWER=
  EXPECT_TRUE(TextEquals(&value, ""));
  // KO is only the beginning of KOR; a lookup has to match the whole name.
  DosGetEnvironment("KO", &value);
  EXPECT_TRUE(TextEquals(&value, ""));
}

TEST_F(FakePlatformTest, CtrlCEndsWith255WhileTheBreakCheckIsOn) {
  BreakActions = 0;
  ConsoleSetBreakAction(CountBreakAction);
  FakeTypeKeys("a\x03");
  EXPECT_TRUE(ConsoleKeyWaiting());
  EXPECT_EQ(ConsoleReadKey(), 'a');
  // The 'a' ahead of it has been read, so Ctrl-C is now next, and merely asking whether a key
  // waits ends the program.
  EXPECT_EQ(ErrorlevelOf([] { ConsoleKeyWaiting(); }), 255);
  EXPECT_EQ(FakeConsoleOutput(), "^C\r\n");
  EXPECT_EQ(BreakActions, 1);

  FakeReset();
  ConsoleSetBreakCheck(false);
  FakeTypeKeys("\x03");
  EXPECT_EQ(ConsoleReadKey(), 3);  // an ordinary key
  EXPECT_FALSE(ConsoleKeyWaiting());
  // An empty keyboard throws instead of waiting, so a test that reads one key too many fails and
  // does not hang.
  EXPECT_THROW(ConsoleReadKey(), FakeKeyboardEmpty);
}

TEST_F(FakePlatformTest, DelaysAndReadingsAdvanceTheDayCounter) {
  FakeSetDayTicks(kDayTicksPerDay - 5);
  // At about 18.2 ticks a second, 500 ms is 9.1 ticks, counted as 9. From 5 before the end of the
  // day that lands on 4.
  DosDelayMs(500);  // 9 ticks, across midnight
  EXPECT_EQ(FakeDelayedMs(), 500u);
  FakeSetTicksPerReading(3);
  // A reading returns the counter first and advances it afterwards: 4 is answered, then 3 is added
  // for the 7 that follows.
  EXPECT_EQ(ReadDayTicks(), 4);
  EXPECT_EQ(ReadDayTicks(), 7);
}
