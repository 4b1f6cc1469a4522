// Both programs against a BBS directory that has gone wrong: its files
// replaced by directories, unreadable, shorter than their records; a KOR
// longer than a DOS string; TASK values out of range or with a trailing
// space. Every case ends with its exact lines and errorlevel, and a refusal
// that can never go away ends after the open's 30 seconds of retries
// instead of leaving the BBS waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/voc_writer.h"
#include "tests/support/process_runner.h"

namespace {

const char* const kPrograms[] = {"korvplay", "korcplay"};

const std::string kVocBanner = VocPlayerBanner();
const std::string kCmfBanner = CmfPlayerBanner();

// What each program prints when it starts without an argument: proof that
// the configuration loaded.
std::string UsageOutput(const std::string& program) {
  if (program == "korvplay") {
    return kVocBanner + MarkedLine("Command Line Syntax Error") +
           MarkedLine("Format : KORVPLAY <filename.VOC> [irq] [hex address]") +
           MarkedLine("Page Completed : Exiting at Errorlevel 0");
  }
  return kCmfBanner + MarkedLine("Command Line Syntax Error") +
         MarkedLine("Format : KORCPLAY <filename.CMF>");
}

// The run-time error stops of the configuration reader, by call site.
const std::string kOpenRefused = PlainLine("Runtime error 5 at 1004:0011.");
const std::string kConstantShort = PlainLine("Runtime error 100 at 1004:0020.");
const std::string kConfigShort = PlainLine("Runtime error 100 at 1004:0030.");

// A temporary BBS: the system directory with good records unless a case
// replaces them, and a separate current directory for the run.
struct Bbs {
  std::string root = MakeTempDirectory();
  std::string system = root + "/bbs";
  std::string page = root + "/page";
  Bbs() {
    mkdir(system.c_str(), 0755);
    mkdir(page.c_str(), 0755);
    WriteFileBytes(system + "/CONFIG.KOR", MakeConfigRecord(0));
    WriteFileBytes(system + "/CONSTANT.KOR", MakeConstantRecord());
  }
  ~Bbs() { RemoveTree(root); }

  RunOptions Options(const std::string& program, const std::string& kor,
                     const std::string& disk_delay_ms = "0") const {
    RunOptions options;
    options.program = BuildPath(program);
    options.environment = {"KOR=" + kor,
                           "LC_ALL=C",
                           "PATH=" + std::string(KOR_BUILD_DIR),
                           "SDL_AUDIODRIVER=disk",
                           "SDL_DISKAUDIOFILE=" + root + "/out.raw",
                           "SDL_DISKAUDIODELAY=" + disk_delay_ms};
    options.working_directory = page;
    options.timeout_ms = 20000;
    return options;
  }
  RunResult Run(const std::string& program) const { return RunProgram(Options(program, system)); }
};

TEST(HostileBbs, RecordsShorterThanTheirFilesStopWithRuntimeError100) {
  struct Case {
    const char* what;
    const char* file;
    size_t bytes;
    std::string output;
  };
  const Case cases[] = {
      {"empty CONSTANT.KOR", "CONSTANT.KOR", 0, kConstantShort},
      {"CONSTANT.KOR one byte short", "CONSTANT.KOR", 511, kConstantShort},
      {"empty CONFIG.KOR", "CONFIG.KOR", 0, kConfigShort},
      {"CONFIG.KOR one byte short", "CONFIG.KOR", 6143, kConfigShort},
  };
  for (const char* program : kPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.what);
      Bbs bbs;
      WriteFileBytes(bbs.system + "/" + c.file, std::string(c.bytes, '\0'));
      RunResult run = bbs.Run(program);
      EXPECT_EQ(run.output, c.output);
      EXPECT_EQ(run.exit_code, 100);
    }
  }
}

void ExpectOpenRefusedAfter30Seconds(const RunResult& run) {
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.output, kOpenRefused);
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_GE(run.elapsed_ms, 29000);
}

// A directory where a record file should be is refused on every open;
// after 30 seconds of retries the program stops with run-time error 5. The
// four cases run side by side, so they cost the 30 seconds once.
TEST(HostileBbs, ARecordFileThatIsADirectoryStopsWithRuntimeError5After30Seconds) {
  const char* const files[] = {"CONFIG.KOR", "CONSTANT.KOR"};
  std::vector<std::string> what;
  std::vector<std::unique_ptr<Bbs>> directories;
  for (const char* program : kPrograms) {
    for (const char* file : files) {
      what.push_back(std::string(program) + ": " + file + " is a directory");
      directories.push_back(std::make_unique<Bbs>());
      const std::string path = directories.back()->system + "/" + file;
      unlink(path.c_str());
      mkdir(path.c_str(), 0755);
    }
  }
  std::vector<std::future<RunResult>> runs;
  for (size_t i = 0; i < directories.size(); ++i) {
    RunOptions options = directories[i]->Options(kPrograms[i / 2], directories[i]->system);
    options.timeout_ms = 60000;
    runs.push_back(std::async(std::launch::async, RunProgram, options));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(what[i]);
    ExpectOpenRefusedAfter30Seconds(runs[i].get());
  }
}

TEST(HostileBbs, AnUnreadableConfigFileStopsWithRuntimeError5After30Seconds) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: a file of mode 000 is still readable";
  std::vector<std::future<RunResult>> runs;
  std::vector<std::unique_ptr<Bbs>> directories;
  for (const char* program : kPrograms) {
    directories.push_back(std::make_unique<Bbs>());
    chmod((directories.back()->system + "/CONFIG.KOR").c_str(), 0);
    RunOptions options = directories.back()->Options(program, directories.back()->system);
    options.timeout_ms = 60000;
    runs.push_back(std::async(std::launch::async, RunProgram, options));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kPrograms[i]);
    ExpectOpenRefusedAfter30Seconds(runs[i].get());
  }
}

TEST(HostileBbs, AKorLongerThanADosStringIsCutAt255Characters) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    Bbs bbs;
    // Cut at 255 characters, 300 letters are a path too long to name the
    // BBS's files in.
    RunResult letters = RunProgram(bbs.Options(program, "/" + std::string(299, 'A')));
    EXPECT_EQ(letters.output, MarkedLine("System Path Invalid.") +
                                  MarkedLine("Please Change KOR Environment Variable."));
    EXPECT_EQ(letters.exit_code, 1);
    // The system directory followed by "/." up to 300 characters: whatever
    // the cut leaves still names the system directory.
    std::string kor = bbs.system;
    while (kor.size() < 300) kor += "/.";
    ASSERT_GE(kor.size(), 300u);
    RunResult dots = RunProgram(bbs.Options(program, kor));
    EXPECT_EQ(dots.output, UsageOutput(program));
    EXPECT_EQ(dots.exit_code, 0);
  }
}

// Which node's CONFIG file was read shows in its page length: the file the
// node rule should pick limits the page to 1 second, every other one lets
// the 4-second sound play to its end.
TEST(HostileBbs, TaskValuesOutOfRangeOrNotANumberPickTheNodeByTheClampRule) {
  struct Case {
    const char* task;
    const char* config_read;
  };
  const Case cases[] = {
      {"300", "CONFIG.250"},  // above 250: the last node
      {"-1", "CONFIG.1"},     // below 1: the first node
      {"7 ", "CONFIG.1"},     // a trailing space is not a number: node 1, not 7
  };
  const std::string sound = VocToneFile(4.0, 11025);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("TASK=\"") + c.task + "\"");
    Bbs bbs;
    for (const char* name : {"CONFIG.1", "CONFIG.7", "CONFIG.250", "CONFIG.KOR"}) {
      const bool picked = std::string(name) == c.config_read;
      WriteFileBytes(bbs.system + "/" + name, MakeConfigRecord(picked ? 1 : 0));
    }
    WriteFileBytes(bbs.page + "/PAGE.VOC", sound);
    // Paced as a card would be, so the time limit comes before the end.
    RunOptions options = bbs.Options("korvplay", bbs.system, "23");
    options.arguments = {"PAGE.VOC"};
    options.environment.push_back(std::string("TASK=") + c.task);
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.output, kVocBanner + MarkedLine("Playing PAGE.VOC") +
                              MarkedLine("Page Timed Out : Exiting at Errorlevel 0"));
    EXPECT_EQ(run.exit_code, 0);
  }
}

}  // namespace
