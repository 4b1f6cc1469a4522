/*
 * Runs the loading of the two configuration records on a fake machine, from the search for the
 * files through opening and reading them to the console setup at startup. Each test plants files,
 * environment variables or faults, runs the code, then compares the errorlevel, console text, open
 * counts and delayed milliseconds. The cases together fix an order: CONFIG is searched for before
 * CONSTANT.KOR, nothing is opened until both searches succeed, and then CONSTANT.KOR is read
 * before CONFIG. Table tests call SetUp again for each case, so that files, faults and output of
 * one case don't reach the next.
 */
#include "core/bbs_config.h"

#include <string>
#include <vector>

#include "core/bbs_path.h"
#include "fixtures/bbs_records.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "tests/core/core_test_fixture.h"
#include "tests/support/console_lines.h"

namespace {

// The default is the smallest length that loads: 511 bytes stop with error 100. The filler is
// nonzero so that a test can tell a byte that was read from one left at zero.
std::string ConstantBytes(size_t length = 512) {
  return std::string(length, 'K');
}

class BbsConfigTest : public FakeMachineTest {
 protected:
  void SetUp() override {
    FakeMachineTest::SetUp();
    // Lower case and without a closing slash on purpose: the files are planted under /BBS, and the
    // loaded path is expected as "/BBS/".
    FakeSetEnvironment("KOR", "/bbs");
    // Differs from the system directory, so that a CONFIG.KOR found locally can be told from the
    // one KOR leads to.
    FakeSetCurrentDirectory("/LINE");
  }
};

}  // namespace

TEST_F(BbsConfigTest, LoadsBothRecordsAndHandsOnTheSnowCheck) {
  FakeAddFile("/BBS/CONSTANT.KOR", ConstantBytes(7000));
  // Both files are longer than their records, and this one is read-only, so it loads only if the
  // open doesn't ask for write access.
  FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(30, 1, 7000), kDosAttrReadOnly);
  LoadBbsConfig();
  EXPECT_TRUE(TextEquals(&SystemPath, "/BBS/"));
  EXPECT_EQ(NodeNumber, 1);
  EXPECT_EQ(PageLength(), 30);
  EXPECT_EQ(SnowCheck(), 1);
  EXPECT_TRUE(FakeSnowCheck());
  // Index 511 is the last byte of the 512-byte record, so this shows that the read went to its
  // end.
  EXPECT_EQ(ConstantRecord[511], 'K');
  EXPECT_EQ(FileOpenMode, 0x40);
  EXPECT_EQ(FakeOpenHandles(), 0);
  EXPECT_EQ(FakeConsoleOutput(), "");
}

TEST_F(BbsConfigTest, TheNodeFileIsReadWhenItExists) {
  FakeSetEnvironment("TASK", "7");
  FakeAddFile("/BBS/CONSTANT.KOR", ConstantBytes());
  // No CONFIG.KOR exists here, so the load can succeed only through the node's own file.
  FakeAddFile("/BBS/CONFIG.7", MakeConfigRecord(45, 0));
  LoadBbsConfig();
  EXPECT_EQ(PageLength(), 45);
  EXPECT_FALSE(FakeSnowCheck());
}

TEST_F(BbsConfigTest, MissingFilesPrintTheirTwoLinesAndEndWithOne) {
  struct Case {
    const char* what;
    // In the second case a CONFIG.KOR in the current directory satisfies the first search even
    // without a system directory, so the complaint moves on to CONSTANT.KOR. With both files
    // missing from an existing directory, CONFIG.KOR is the one reported.
    bool system_directory, local_config, system_config, constant;
    const char* first_line;
    const char* second_line;
  };
  // clang-format off
  const Case cases[] = {
      {"no system directory",                   false, false, false, false, "System Path Invalid.",   "Please Change KOR Environment Variable."},
      {"no system directory, local CONFIG.KOR", false, true,  false, false, "CONSTANT.KOR not found", "Use CONFIG.EXE to Create it"},
      {"empty system directory",                true,  false, false, false, "CONFIG.KOR not found",   "Use CONFIG.EXE to Create it"},
      {"no CONSTANT.KOR",                       true,  false, true,  false, "CONSTANT.KOR not found", "Use CONFIG.EXE to Create it"},
      {"CONSTANT.KOR only",                     true,  false, false, true,  "CONFIG.KOR not found",   "Use CONFIG.EXE to Create it"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SetUp();
    if (c.system_directory) FakeAddDirectory("/BBS");
    if (c.local_config) FakeAddFile("/LINE/CONFIG.KOR", MakeConfigRecord(0, 0));
    if (c.system_config) FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(0, 0));
    if (c.constant) FakeAddFile("/BBS/CONSTANT.KOR", ConstantBytes());
    EXPECT_EQ(ErrorlevelOf([] { LoadBbsConfig(); }), 1) << c.what;
    EXPECT_EQ(FakeConsoleOutput(), MarkedLine(c.first_line) + MarkedLine(c.second_line)) << c.what;
    EXPECT_EQ(FakeOpenCount("/BBS/CONSTANT.KOR") + FakeOpenCount("/BBS/CONFIG.KOR") +
                  FakeOpenCount("/LINE/CONFIG.KOR"),
              0)
        << c.what << ": nothing is opened before both files are known to exist";
  }
}

// A search that cannot be made (no handle free, no memory) says nothing
// about whether the file exists: the run-time error stop with its code,
// never the lines that send the sysop to KOR or to CONFIG.EXE.
TEST_F(BbsConfigTest, ASearchThatCannotBeMadeStopsWithItsCode) {
  struct Case {
    const char* failing;
    // Serves both as the injected search error and as the expected errorlevel.
    uint16_t error;
    const char* line;
    const char* task;  // the node's own file is there too
  };
  const Case cases[] = {
      {"/BBS/CONFIG.KOR", 4, "Runtime error 4 at 1004:0040.", nullptr},
      {"/BBS/CONFIG.KOR", 8, "Runtime error 8 at 1004:0040.", nullptr},
      {"/BBS/CONSTANT.KOR", 4, "Runtime error 4 at 1004:0041.", nullptr},
      // The node's file cannot be searched: CONFIG.KOR does not stand in.
      {"/BBS/CONFIG.7", 4, "Runtime error 4 at 1004:0040.", "7"},
  };
  for (const Case& c : cases) {
    SetUp();
    // Both files are present in every case, so only the injected failure can stop the load.
    FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(0, 0));
    FakeAddFile("/BBS/CONSTANT.KOR", ConstantBytes());
    if (c.task != nullptr) {
      FakeSetEnvironment("TASK", c.task);
      FakeAddFile(std::string("/BBS/CONFIG.") + c.task, MakeConfigRecord(0, 0));
    }
    FakeFailSearch(c.failing, c.error);
    EXPECT_EQ(ErrorlevelOf([] { LoadBbsConfig(); }), c.error) << c.failing;
    EXPECT_EQ(FakeConsoleOutput(), PlainLine(c.line)) << c.failing;
  }
}

TEST_F(BbsConfigTest, AKorTooLongToNameTheFilesIsAnInvalidSystemPath) {
  // The path has 251 characters; a slash and the 12 of CONSTANT.KOR would make 264, beyond 255.
  // The local CONFIG.KOR doesn't change the message here, unlike in the case of a missing
  // directory.
  FakeSetEnvironment("KOR", "/" + std::string(250, 'b'));
  FakeAddFile("/LINE/CONFIG.KOR", MakeConfigRecord(0, 0));
  EXPECT_EQ(ErrorlevelOf([] { LoadBbsConfig(); }), 1);
  EXPECT_EQ(FakeConsoleOutput(), MarkedLine("System Path Invalid.") +
                                     MarkedLine("Please Change KOR Environment Variable."));
}

TEST_F(BbsConfigTest, AFileShorterThanItsRecordStopsWithError100) {
  struct Case {
    // The limits are 512 and 6144 bytes: one byte less stops the load, while extra bytes are
    // accepted.
    size_t constant_bytes, config_bytes;
    int errorlevel;  // -1: loaded
    int config_opens;
  };
  const Case cases[] = {
      {511, 6144, 100, 0},  // stops before the CONFIG file is opened
      {512, 6143, 100, 1},
      {513, 7000, -1, 1},
      {512, 6144, -1, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    FakeAddFile("/BBS/CONSTANT.KOR", ConstantBytes(c.constant_bytes));
    FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(0, 0, c.config_bytes));
    EXPECT_EQ(ErrorlevelOf([] { LoadBbsConfig(); }), c.errorlevel) << c.constant_bytes;
    EXPECT_EQ(FakeOpenCount("/BBS/CONFIG.KOR"), c.config_opens) << c.config_bytes;
    if (c.errorlevel == 100) {
      // Searching backwards from position 0 can match only there, so this is a prefix test; the
      // last two digits of the address are left open.
      EXPECT_EQ(FakeConsoleOutput().rfind("Runtime error 100 at 1004:00", 0), 0u)
          << FakeConsoleOutput();
    } else {
      EXPECT_EQ(FakeConsoleOutput(), "");
    }
  }
}

TEST_F(BbsConfigTest, AReadErrorStopsWithItsCode) {
  FakeAddFile("/BBS/CONSTANT.KOR", ConstantBytes());
  FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(0, 0));
  FakeFailRead("/BBS/CONFIG.KOR", 162);
  EXPECT_EQ(ErrorlevelOf([] { LoadBbsConfig(); }), 162);
  EXPECT_EQ(FakeConsoleOutput(), PlainLine("Runtime error 162 at 1004:0030."));
}

TEST_F(BbsConfigTest, OpenWithRetryWaitsWhileAccessIsDenied) {
  FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(0, 0));
  // Error 5 is given for the first two opens only. The third succeeds after two waits, which total
  // 1000 ms, or 500 ms each.
  FakeRefuseOpen("/BBS/CONFIG.KOR", 5, 2);
  DosHandle handle = OpenWithRetry("/BBS/CONFIG.KOR");
  EXPECT_GE(handle, 0);
  EXPECT_EQ(FakeOpenCount("/BBS/CONFIG.KOR"), 3);
  EXPECT_EQ(FakeDelayedMs(), 1000u);
}

TEST_F(BbsConfigTest, OpenWithRetryGivesUpAfterThirtySeconds) {
  FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(0, 0));
  // Without a count the refusal lasts. The 30000 ms are 60 waits of 500 ms, and the first open
  // plus one after each wait makes 61.
  FakeRefuseOpen("/BBS/CONFIG.KOR", 5);
  EXPECT_EQ(ErrorlevelOf([] { OpenWithRetry("/BBS/CONFIG.KOR"); }), 5);
  EXPECT_EQ(FakeDelayedMs(), 30000u);
  EXPECT_EQ(FakeOpenCount("/BBS/CONFIG.KOR"), 61);
  EXPECT_EQ(FakeConsoleOutput(), PlainLine("Runtime error 5 at 1004:0011."));
}

TEST_F(BbsConfigTest, OpenWithRetryStopsAtOnceOnOtherErrors) {
  struct Case {
    uint16_t error;
  };
  const Case cases[] = {{2}, {4}, {162}};
  for (const Case& c : cases) {
    SetUp();
    // The file exists, so even error 2 comes from the injected refusal and not from a missing
    // name.
    FakeAddFile("/BBS/CONFIG.KOR", "");
    FakeRefuseOpen("/BBS/CONFIG.KOR", c.error);
    EXPECT_EQ(ErrorlevelOf([] { OpenWithRetry("/BBS/CONFIG.KOR"); }), c.error);
    EXPECT_EQ(FakeDelayedMs(), 0u);
    EXPECT_EQ(FakeOpenCount("/BBS/CONFIG.KOR"), 1);
  }
}

TEST_F(BbsConfigTest, ADirectoryOfTheConfigNameEndsWithError5) {
  FakeAddFile("/BBS/CONSTANT.KOR", ConstantBytes());
  // Opening a directory gives the same code 5 as a denied access, so the full retry time passes
  // before the stop.
  FakeAddDirectory("/BBS/CONFIG.KOR");  // passes the existence test
  EXPECT_EQ(ErrorlevelOf([] { LoadBbsConfig(); }), 5);
  EXPECT_EQ(FakeDelayedMs(), 30000u);
}

TEST_F(BbsConfigTest, StartupSwitchesTo80By25UnlessAlreadyThere) {
  struct Case {
    uint8_t found_mode;
    uint8_t mode_after;
    int switches;
  };
  // Modes 2, 3 and 7 are the 80-column text modes and stay as found; the 40-column modes 0 and 1,
  // and 0x54, become 3.
  const Case cases[] = {{3, 3, 0}, {2, 2, 0}, {7, 7, 0}, {1, 3, 1}, {0, 3, 1}, {0x54, 3, 1}};
  for (const Case& c : cases) {
    SetUp();
    FakeAddFile("/BBS/CONSTANT.KOR", ConstantBytes());
    FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(0, 0));
    FakeSetVideoMode(c.found_mode);
    ConsoleStart();
    BbsConfigStartup();
    EXPECT_EQ(FakeVideoMode(), c.mode_after) << int(c.found_mode);
    // The count is needed because setting mode 3 again would leave the same mode number yet clear
    // the screen. The cast makes the message show a number instead of a character.
    EXPECT_EQ(FakeVideoModeSwitches(), c.switches) << int(c.found_mode);
    EXPECT_TRUE(FakeBiosOutput());
    EXPECT_EQ(FakeTextAttribute(), 7);
  }
}
