// The page as a whole: the banner, the early ends, the polling loop's order
// of tests and its keys, the closing line before the driver reset, and the
// break that silences the driver.
#include "cmfplay/cmf_player.h"

#include <gtest/gtest.h>

#include "cmfplay/fm_driver_binding.h"
#include "core/page_clock.h"
#include "platform/fake/fake_platform.h"
#include "tests/cmfplay/fake_fm_driver.h"
#include "tests/support/console_lines.h"

namespace {

const std::string kBanner = CmfPlayerBanner();
const std::string kExpired = MarkedLine("Tune/Timer Expired : Exiting at Errorlevel 0");
const std::string kAbort = MarkedLine("Abort Page : Exiting at Errorlevel 1");
const std::string kNoMorePages = MarkedLine("Sysop No More Pages : Exiting at Errorlevel 2");
const std::string kChat = MarkedLine("Chat Request : Exiting at Errorlevel 3");

const std::vector<uint16_t> kWholePage = {fm_driver::kReset,        fm_driver::kSetStatusByte,
                                          fm_driver::kSetClockRate, fm_driver::kSetInstruments,
                                          fm_driver::kPlayMusic,    fm_driver::kReset};

class CmfPlayerTest : public ::testing::Test {
 protected:
  // A page with a playable tune and the driver at 0x80; the music plays
  // until the test says otherwise.
  void Prepare(uint8_t page_length_seconds = 0) {
    PrepareFakePage(page_length_seconds);
    FakeSetArguments({"tune.cmf"});
    FakeAddFile("/PAGE/tune.cmf", CmfBytes(CmfFixture()));
    InstallFakeFmDriver(0x80);
  }
  void SetUp() override { Prepare(); }
};

TEST_F(CmfPlayerTest, NoArgumentPrintsUsageAndNeverTouchesTheDriver) {
  FakeSetArguments({});
  EXPECT_EQ(RunKorcplay(), 0);
  EXPECT_EQ(FakeConsoleOutput(), kBanner + MarkedLine("Command Line Syntax Error") +
                                     MarkedLine("Format : KORCPLAY <filename.CMF>"));
  EXPECT_TRUE(FakeFmDriver().calls.empty());
}

TEST_F(CmfPlayerTest, MissingDriverEndsAfterTheBanner) {
  PrepareFakePage(0);
  FakeSetArguments({"tune.cmf"});
  EXPECT_EQ(RunKorcplay(), 0);
  EXPECT_EQ(FakeConsoleOutput(), kBanner + MarkedLine("SBFMDRV not loaded"));
  EXPECT_EQ(FakeBreakAction(), nullptr);
}

TEST_F(CmfPlayerTest, RefusedResetIsNotLoaded) {
  FakeFmDriver().reset_answer[0x80] = 1;
  EXPECT_EQ(RunKorcplay(), 0);
  EXPECT_EQ(FakeConsoleOutput(), kBanner + MarkedLine("SBFMDRV not loaded"));
  EXPECT_EQ(RecordedFunctions(), std::vector<uint16_t>{fm_driver::kReset});
}

TEST_F(CmfPlayerTest, RefusedPlayPrintsTheNameAndDoesNotReset) {
  FakeFmDriver().play_answer = 1;
  FakeSetArguments({"tune.cmf", "ignored"});
  EXPECT_EQ(RunKorcplay(), 0);
  EXPECT_EQ(FakeConsoleOutput(), kBanner + MarkedLine("Error playing tune.cmf"));
  std::vector<uint16_t> expected(kWholePage.begin(), kWholePage.end() - 1);
  EXPECT_EQ(RecordedFunctions(), expected);
}

TEST_F(CmfPlayerTest, TuneEndWithKeysWaitingEndsWithZeroAndLeavesTheKeys) {
  FakeFmDriver().status_after_play = 0;
  FakeTypeKeys("aS");
  EXPECT_EQ(RunKorcplay(), 0);
  EXPECT_EQ(FakeConsoleOutput(), kBanner + kExpired);
  EXPECT_EQ(FakeKeysLeft(), 2u);
  EXPECT_EQ(RecordedFunctions(), kWholePage);
}

TEST_F(CmfPlayerTest, KeysDecideInEitherCaseAndTheDriverIsResetAfterTheLine) {
  struct Case {
    const char* keys;
    int errorlevel;
    const std::string* line;
    size_t keys_left;
  };
  const Case cases[] = {
      {"A", 1, &kAbort, 0},
      {"a", 1, &kAbort, 0},
      {"S", 2, &kNoMorePages, 0},
      {"s", 2, &kNoMorePages, 0},
      {"C", 3, &kChat, 0},
      {"c", 3, &kChat, 0},
      {"xq 1\r\x1b"
       "cA",
       3, &kChat, 1},  // others dropped; the first of A, S, C decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Prepare();
    FakeTypeKeys(c.keys);
    EXPECT_EQ(RunKorcplay(), c.errorlevel);
    EXPECT_EQ(FakeConsoleOutput(), kBanner + *c.line);
    EXPECT_EQ(FakeKeysLeft(), c.keys_left);
    ASSERT_EQ(RecordedFunctions(), kWholePage);
    EXPECT_EQ(FakeFmDriver().calls.back().console_bytes, FakeConsoleOutput().size());
  }
}

TEST_F(CmfPlayerTest, ExtendedKeysAreConsumedWholeEvenWithTheCodesOfASAndC) {
  // F7, F9 and Delete carry 0x41, 0x43 and 0x53 as their second code; then
  // the extended key 0, 0 and the plain key S.
  FakeTypeKeys(std::string("\0\x41\0\x43\0\x53\0\0s", 9));
  EXPECT_EQ(RunKorcplay(), 2);
  EXPECT_EQ(FakeConsoleOutput(), kBanner + kNoMorePages);
}

TEST_F(CmfPlayerTest, TimeLimitEndsThePageWithZero) {
  Prepare(1);
  FakeSetTicksPerReading(5);
  EXPECT_EQ(RunKorcplay(), 0);
  EXPECT_EQ(FakeConsoleOutput(), kBanner + kExpired);
  EXPECT_EQ(RecordedFunctions(), kWholePage);
}

TEST_F(CmfPlayerTest, NoPageLengthMeansNoTimeLimit) {
  FakeSetTicksPerReading(100000);
  FakeTypeKeys(std::string(50, 'x') + "a");
  EXPECT_EQ(RunKorcplay(), 1);
  EXPECT_EQ(FakeConsoleOutput(), kBanner + kAbort);
}

TEST_F(CmfPlayerTest, BreakWhileTheMusicPlaysResetsTheDriver) {
  FakeTypeKeys("x\x03");
  EXPECT_EQ(RunKorcplay(), 255);
  EXPECT_TRUE(FakeBreakCheck());
  EXPECT_EQ(FakeConsoleOutput(), kBanner + "^C\r\n");
  EXPECT_EQ(RecordedFunctions(), kWholePage);
}

// One pass at a time: the tune's end and the time limit are tested before
// the keyboard, and at most one key (or one extended key) goes per pass.
class PollingPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeReset();
    PageOutcome = kPageRunning;
    FmStatus = 0xFF;
    StartDeadline(&PageDeadline, 0);
  }
};

TEST_F(PollingPassTest, OneKeyPerPassUntilTheTuneEnds) {
  FakeTypeKeys(std::string("x\0\x41y", 4));
  PollPageOnce();
  EXPECT_EQ(FakeKeysLeft(), 3u);
  PollPageOnce();
  EXPECT_EQ(FakeKeysLeft(), 1u);
  EXPECT_EQ(PageOutcome, kPageRunning);
  FmStatus = 0;
  PollPageOnce();
  EXPECT_EQ(PageOutcome, 0);
  EXPECT_EQ(FakeKeysLeft(), 1u);
  EXPECT_EQ(FakeConsoleOutput(), kExpired);
}

TEST_F(PollingPassTest, APassWithoutKeysDecidesNothing) {
  PollPageOnce();
  EXPECT_EQ(PageOutcome, kPageRunning);
  EXPECT_EQ(FakeConsoleOutput(), "");
}

}  // namespace
