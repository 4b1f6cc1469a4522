// The whole tool on the fake machine: what the sysop reads, the errorlevel,
// and what is on the disk afterwards.
#include "korvcfg/korvcfg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/bbs_config.h"
#include "core/bbs_path.h"
#include "fixtures/bbs_records.h"
#include "korvcfg/tool_command.h"
#include "platform/dos_services.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/console_lines.h"
#include "tests/support/fake_machine.h"

namespace {

// Runs KorvcfgMain on a fake machine and compares the console text, the errorlevel and the files
// left on the disk. Run sets the arguments and catches the errorlevel, and Lines builds the
// expected text. Console, files, environment and the BBS path and settings are shared state: SetUp
// starts them afresh, and loops that need a clean machine for each case call it again. Two tests
// go on to LoadBbsConfig, to show that the players accept what the tool wrote.
std::string Lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += PlainLine(line);
  return all;
}

class KorvcfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeReset();
    ResetBbsPath();
    ResetBbsConfig();
    FakeSetEnvironment("KOR", "/bbs");
    FakeAddDirectory("/BBS");
    FakeAddDirectory("/LINE");
    // The current directory is not the system path, so a file found here, shown by its bare name,
    // can be told from one in /BBS.
    FakeSetCurrentDirectory("/LINE");
  }
  // Clears neither the console nor the BBS state: a second call in one test adds to the earlier
  // output unless SetUp comes between.
  int Run(const std::vector<std::string>& arguments) {
    FakeSetArguments(arguments);
    return ErrorlevelOf([] { KorvcfgMain(); });
  }
};

TEST_F(KorvcfgTest, ShowNamesWhatThePlayersRead) {
  // No -N argument is given, so the node comes from TASK and the file is CONFIG.4. CONSTANT.KOR
  // may be longer than the 512 bytes CREATE makes.
  FakeSetEnvironment("TASK", "4");
  FakeAddFile("/BBS/CONFIG.4", MakeConfigRecord(45));
  FakeAddFile("/BBS/CONSTANT.KOR", MakeConstantRecord(600));
  EXPECT_EQ(Run({}), kToolErrorlevelDone);
  EXPECT_EQ(FakeConsoleOutput(), Lines({
                                     "System path  : /BBS/  (KOR=/bbs)",
                                     "Node         : 4  (TASK=4)",
                                     "CONFIG file  : /BBS/CONFIG.4, 6144 bytes",
                                     "Page time    : 45 seconds",
                                     "CONSTANT.KOR : /BBS/CONSTANT.KOR, 600 bytes",
                                     "Players      : start with these settings",
                                 }));
}

TEST_F(KorvcfgTest, ShowSaysHowThePlayersWouldStop) {
  struct Case {
    const char* what;
    std::function<void()> layout;
    std::vector<std::string> last_lines;
  };
  // With both files missing the players stop at CONFIG.KOR, so that is the message shown. The
  // short file gets no CREATE hint: CREATE leaves an existing file as it is and would not help.
  const Case cases[] = {
      {"nothing there",
       [] {},
       {"CONFIG file  : /BBS/CONFIG.KOR, not found", "CONSTANT.KOR : /BBS/CONSTANT.KOR, not found",
        "Players      : stop with \"CONFIG.KOR not found\" (errorlevel 1)",
        "KORVCFG CREATE makes the missing files."}},
      {"short CONFIG.KOR",
       [] {
         FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(30, 0, 100));
         FakeAddFile("/BBS/CONSTANT.KOR", MakeConstantRecord());
       },
       {"CONFIG file  : /BBS/CONFIG.KOR, 100 bytes, short of its 6144",
        "CONSTANT.KOR : /BBS/CONSTANT.KOR, 512 bytes",
        "Players      : stop with \"Runtime error 100\" (a file short of its record)"}},
      {"no CONSTANT.KOR",
       [] { FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(0)); },
       {"Page time    : 0 (no limit: a page lasts until the sound ends or a key)",
        "CONSTANT.KOR : /BBS/CONSTANT.KOR, not found",
        "Players      : stop with \"CONSTANT.KOR not found\" (errorlevel 1)",
        "KORVCFG CREATE makes the missing files."}},
  };
  for (const Case& c : cases) {
    SetUp();
    c.layout();
    // SHOW itself has done its work here; the errorlevel tells that the players would not start.
    EXPECT_EQ(Run({"show"}), kToolErrorlevelRefused) << c.what;
    const std::string tail = Lines(c.last_lines);
    const std::string& output = FakeConsoleOutput();
    // Without this check a shorter output would make the unsigned subtraction below wrap, and
    // substr would throw instead of the case failing by name.
    ASSERT_GE(output.size(), tail.size()) << c.what;
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail) << c.what;
  }
}

TEST_F(KorvcfgTest, TimeChangesOnlyThePageTimeOfTheFileThePlayersRead) {
  // 7000 bytes, 856 more than the record, filled by position except for the two settings, which
  // keep their values. A lost or shifted byte, or a tail cut off at 6144, would show in the
  // comparison.
  std::string node_file = MakeConfigRecord(45, 1, 7000);
  for (size_t i = 0; i < node_file.size(); ++i) {
    if (i != kPageLengthOffset && i != kSnowCheckOffset) node_file[i] = static_cast<char>(i);
  }
  FakeAddFile("/BBS/CONFIG.2", node_file);
  FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(30));
  EXPECT_EQ(Run({"TIME", "12", "-N2"}), kToolErrorlevelDone);
  EXPECT_EQ(FakeConsoleOutput(), Lines({"Page time in /BBS/CONFIG.2 set to 12 seconds (was 45)"}));
  std::string expected = node_file;
  expected[kPageLengthOffset] = 12;
  EXPECT_EQ(FakeFileBytes("/BBS/CONFIG.2"), expected);
  EXPECT_EQ(FakeFileBytes("/BBS/CONFIG.KOR"), MakeConfigRecord(30));
  EXPECT_FALSE(FakeFileExists("/BBS/KORVCFG.$$$"));

  // The players now read the new time.
  FakeAddFile("/BBS/CONSTANT.KOR", MakeConstantRecord());
  // The players take the node from their own command line, so -N2 is given again; ResetBbsPath
  // lets the path be worked out anew from it.
  FakeSetArguments({"page.voc", "-N2"});
  ResetBbsPath();
  LoadBbsConfig();
  EXPECT_EQ(PageLength(), 12);
}

TEST_F(KorvcfgTest, TimeWarnsBeforeChangingAPackagedFileAndStillChangesIt) {
  FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(30));
  FakeAddFile("/BBS/CONFIG.3", MakeConfigRecord(30));
  FakeSetPackagedFile("/BBS/CONFIG.KOR", "korvan-pager");
  EXPECT_EQ(Run({"TIME", "45"}), kToolErrorlevelDone);
  EXPECT_EQ(FakeConsoleOutput(),
            Lines({"Warning: /BBS/CONFIG.KOR belongs to the package korvan-pager;",
                   "an upgrade may put it back. Copy the BBS folder to one of your own.",
                   "Page time in /BBS/CONFIG.KOR set to 45 seconds (was 30)"}));
  EXPECT_EQ(FakeFileBytes("/BBS/CONFIG.KOR"), MakeConfigRecord(45));

  // A node's own file of no package, and a time already set: no warning.
  for (const auto& [node, line] :
       {std::pair<const char*, const char*>{
            "-N3", "Page time in /BBS/CONFIG.3 set to 45 seconds (was 30)"},
        {"-N1", "Page time in /BBS/CONFIG.KOR is already 45 seconds: nothing written"}}) {
    SCOPED_TRACE(node);
    // Console and disk are kept from the first run. CONFIG.KOR already holds 45, so -N1, which has
    // no CONFIG.1 and falls back to it, writes nothing and gives no warning although the file is
    // packaged. Only the text after this mark belongs to the run.
    const size_t before = FakeConsoleOutput().size();
    ResetBbsPath();
    ResetBbsConfig();
    EXPECT_EQ(Run({"TIME", "45", node}), kToolErrorlevelDone);
    EXPECT_EQ(FakeConsoleOutput().substr(before), Lines({line}));
  }
}

TEST_F(KorvcfgTest, TimeRefusesAFileItCannotChangeWhole) {
  struct Case {
    const char* what;
    std::function<void()> layout;
    std::string line;
  };
  const Case cases[] = {
      {"no CONFIG file", [] {}, "No CONFIG file to change: /BBS/CONFIG.KOR not found"},
      {"short record", [] { FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(30, 0, 6143)); },
       "/BBS/CONFIG.KOR is 6143 bytes, not a whole 6144-byte record: left unchanged"},
      {"read-only", [] { FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(30), kDosAttrReadOnly); },
       "/BBS/CONFIG.KOR is read-only: left unchanged"},
      {"held by another program",
       [] {
         FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(30));
         FakeRefuseOpen("/BBS/CONFIG.KOR", kDosAccessDenied);
       },
       "Cannot read /BBS/CONFIG.KOR (DOS error 5)"},
      {"disk full",
       [] {
         FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(30));
         // Room for 4096 of the 6144 bytes, set only after the old file is in place, so the limit
         // meets the temporary copy.
         FakeSetDiskFreeBytes(4096);
       },
       "Disk full writing /BBS/KORVCFG.$$$: nothing changed"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.layout();
    const std::string before = FakeFileBytes("/BBS/CONFIG.KOR");
    EXPECT_EQ(Run({"time", "60"}), kToolErrorlevelRefused) << c.what;
    // The 2 is the line end PlainLine adds. Only the first line is compared, so further lines may
    // follow it.
    EXPECT_EQ(FakeConsoleOutput().substr(0, c.line.size() + 2), PlainLine(c.line)) << c.what;
    EXPECT_EQ(FakeFileBytes("/BBS/CONFIG.KOR"), before) << c.what;
    EXPECT_FALSE(FakeFileExists("/BBS/KORVCFG.$$$")) << c.what;
  }
}

TEST_F(KorvcfgTest, CreateMakesOnlyWhatIsMissingAndThePlayersStartOnIt) {
  FakeAddFile("/BBS/CONSTANT.KOR", MakeConstantRecord(700));
  EXPECT_EQ(Run({"create", "25"}), kToolErrorlevelDone);
  EXPECT_EQ(FakeConsoleOutput(), Lines({"Made /BBS/CONFIG.KOR, page time 25 seconds",
                                        "Left as it is: /BBS/CONSTANT.KOR"}));
  EXPECT_EQ(FakeFileBytes("/BBS/CONFIG.KOR"), MakeConfigRecord(25));
  EXPECT_EQ(FakeFileBytes("/BBS/CONSTANT.KOR"), MakeConstantRecord(700));

  SetUp();
  EXPECT_EQ(Run({"CREATE"}), kToolErrorlevelDone);
  EXPECT_EQ(FakeFileBytes("/BBS/CONFIG.KOR").size(), 6144u);
  EXPECT_EQ(FakeFileBytes("/BBS/CONSTANT.KOR"), std::string(512, '\0'));
  ResetBbsPath();
  // -1 is no errorlevel a program can end with: the load came back, so the players accept both new
  // files.
  EXPECT_EQ(ErrorlevelOf([] { LoadBbsConfig(); }), -1);
  EXPECT_EQ(PageLength(), kCreatedPageLengthSeconds);
}

TEST_F(KorvcfgTest, CreateNeverOverwritesAndNeedsTheSystemDirectory) {
  // Ten bytes, far short of a record, in the current directory: the file still counts as present,
  // so CREATE neither repairs it nor makes a second CONFIG.KOR in /BBS.
  FakeAddFile("/LINE/CONFIG.KOR", MakeConfigRecord(30, 0, 10));
  EXPECT_EQ(Run({"create"}), kToolErrorlevelDone);
  EXPECT_EQ(FakeConsoleOutput(), Lines({"Left as it is: CONFIG.KOR", "Made /BBS/CONSTANT.KOR"}));
  EXPECT_EQ(FakeFileBytes("/LINE/CONFIG.KOR").size(), 10u);
  EXPECT_FALSE(FakeFileExists("/BBS/CONFIG.KOR"));

  SetUp();
  FakeSetEnvironment("KOR", "/nowhere");
  EXPECT_EQ(Run({"create"}), kToolErrorlevelRefused);
  EXPECT_EQ(FakeConsoleOutput(),
            Lines({"System path /NOWHERE/ does not exist: make it, or set KOR"}));
}

TEST_F(KorvcfgTest, AnUnknownCommandLineShowsTheFormat) {
  // TIME without its seconds, a number too large for the one byte that holds the page time (255 at
  // most), and a word that is no command.
  const std::vector<std::string> lines[] = {{"time"}, {"time", "300"}, {"delete"}};
  for (const auto& arguments : lines) {
    SetUp();
    EXPECT_EQ(Run(arguments), kToolErrorlevelUsage);
    EXPECT_EQ(FakeConsoleOutput(),
              Lines({"Format : KORVCFG [SHOW | TIME <seconds> | CREATE [seconds]] [-N<node>]"}));
  }
}

}  // namespace
