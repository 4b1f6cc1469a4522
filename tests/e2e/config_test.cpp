// The configuration reader as the BBS meets it: both built programs, run in
// a temporary BBS directory with their real environment, must end every
// failure with its two marked lines and errorlevel 1 before anything else is
// printed, and must find the BBS's files whatever their letter case.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "fixtures/bbs_records.h"
#include "tests/support/console_lines.h"
#include "tests/support/process_runner.h"

namespace {

// One BBS tree per run, removed again when the object goes out of scope. root must stay the first
// member, since the other two paths are built from it in declaration order. The two directories
// are siblings, so "../bbs" reaches the system directory from elsewhere.
struct BbsDirectory {
  std::string root = MakeTempDirectory();
  std::string system = root + "/bbs";
  std::string elsewhere = root + "/elsewhere";  // the current directory of the run
  BbsDirectory() {
    mkdir(system.c_str(), 0755);
    mkdir(elsewhere.c_str(), 0755);
  }
  ~BbsDirectory() { RemoveTree(root); }
};

// Runs one built program with KOR set to the given text, which may be relative to
// working_directory. No arguments are passed, so a run that gets past its configuration ends at
// the usage line and plays nothing.
RunResult RunPlayer(const std::string& program, const std::string& kor,
                    const std::string& working_directory, bool use_pty = false) {
  RunOptions options;
  options.program = BuildPath(program);
  // The dummy audio driver lets the run do without a sound device.
  options.environment = {"KOR=" + kor, "LC_ALL=C", "PATH=" + std::string(KOR_BUILD_DIR),
                         "SDL_AUDIODRIVER=dummy"};
  options.working_directory = working_directory;
  options.use_pty = use_pty;
  options.timeout_ms = 20000;
  return RunProgram(options);
}

const char* const kPrograms[] = {"korvplay", "korcplay"};

TEST(ConfigurationFailures, EachEndsWithItsTwoLinesAndErrorlevelOne) {
  struct Case {
    const char* what;
    bool system_directory_exists;
    bool config_in_system;
    bool config_in_current;
    bool constant_in_system;
    const char* first;
    const char* second;
  };
  // The rows follow the order of the checks. A CONFIG.KOR in the current directory makes up for a
  // missing system directory, so the second row gets as far as CONSTANT.KOR. With both files
  // missing only the CONFIG.KOR pair appears, because the first failure ends the program.
  const Case cases[] = {
      {"no system directory, no local CONFIG.KOR", false, false, false, false,
       "System Path Invalid.", "Please Change KOR Environment Variable."},
      {"no system directory, local CONFIG.KOR", false, false, true, false, "CONSTANT.KOR not found",
       "Use CONFIG.EXE to Create it"},
      {"empty system directory (both files missing: only the CONFIG pair)", true, false, false,
       false, "CONFIG.KOR not found", "Use CONFIG.EXE to Create it"},
      {"CONSTANT.KOR missing", true, true, false, false, "CONSTANT.KOR not found",
       "Use CONFIG.EXE to Create it"},
  };
  for (const char* program : kPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.what);
      BbsDirectory bbs;
      std::string kor = bbs.system;
      // The constructor has already made the directory, so it is taken away here while KOR goes on
      // naming its path. Rows without it must leave both system files off, as there is nowhere to
      // write them.
      if (!c.system_directory_exists) {
        RemoveTree(bbs.system);
      }
      if (c.config_in_system) WriteFileBytes(bbs.system + "/CONFIG.KOR", MakeConfigRecord(0));
      if (c.config_in_current) WriteFileBytes(bbs.elsewhere + "/CONFIG.KOR", MakeConfigRecord(0));
      if (c.constant_in_system) WriteFileBytes(bbs.system + "/CONSTANT.KOR", MakeConstantRecord());
      RunResult run = RunPlayer(program, kor, bbs.elsewhere);
      // The whole output is compared, so a banner printed ahead of the two lines would fail the
      // case as well.
      EXPECT_EQ(run.output, MarkedLine(c.first) + MarkedLine(c.second));
      EXPECT_EQ(run.exit_code, 1);
    }
  }
}

TEST(ConfigurationFailures, ShortRecordsStopWithRuntimeError100) {
  struct Case {
    size_t constant_bytes;
    size_t config_bytes;
  };
  // Each row cuts one file a single byte short, 511 of 512 or 6143 of 6144, and leaves the other
  // at full length, so the stop can only come from the short one.
  const Case cases[] = {{511, 6144}, {512, 6143}};
  // The address is checked for its form alone, four hex digits on each side, because both programs
  // share this pattern. regex_match has to cover the entire output, so no other line may stand
  // before or after it.
  const std::regex runtime_line("Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  for (const char* program : kPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + " constant " + std::to_string(c.constant_bytes) +
                   " config " + std::to_string(c.config_bytes));
      BbsDirectory bbs;
      WriteFileBytes(bbs.system + "/CONSTANT.KOR", std::string(c.constant_bytes, '\0'));
      WriteFileBytes(bbs.system + "/CONFIG.KOR", MakeConfigRecord(0).substr(0, c.config_bytes));
      RunResult run = RunPlayer(program, bbs.system, bbs.elsewhere);
      EXPECT_TRUE(std::regex_match(run.output, runtime_line)) << run.output;
      EXPECT_EQ(run.exit_code, 100);
    }
  }
}

// The system directory is left empty, which gives the missing CONFIG.KOR failure again, this time
// on a pseudo-terminal whose settings can be compared after the run.
TEST(ConfigurationFailures, TerminalIsRestoredAfterAFailure) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    BbsDirectory bbs;
    RunResult run = RunPlayer(program, bbs.system, bbs.elsewhere, /*use_pty=*/true);
    EXPECT_EQ(run.output,
              MarkedLine("CONFIG.KOR not found") + MarkedLine("Use CONFIG.EXE to Create it"));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.terminal_restored);
  }
}

// Files named in any letter case, a relative KOR and a longer record all
// load: the programs go on to their banner and usage lines.
TEST(ConfigurationLoads, LowerCaseNamesRelativeKorAndLongFiles) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    BbsDirectory bbs;
    // Both files are longer than their records, by 900 bytes and by one: only a short file is an
    // error, and the surplus is ignored.
    WriteFileBytes(bbs.system + "/config.kor", MakeConfigRecord(0) + std::string(900, 'x'));
    WriteFileBytes(bbs.system + "/Constant.Kor", MakeConstantRecord() + "y");
    RunResult run = RunPlayer(program, "../bbs", bbs.elsewhere);
    // Reaching the usage line proves that both files were found and read. It is searched for, not
    // compared, since the banner is printed too, and this ending has exit code 0, unlike the
    // configuration failures.
    EXPECT_NE(run.output.find(MarkedLine("Command Line Syntax Error")), std::string::npos)
        << run.output;
    EXPECT_EQ(run.exit_code, 0);
  }
}

}  // namespace
