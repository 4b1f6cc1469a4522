// The programs on a host that does not give them what a program usually
// finds: standard handles closed, descriptors nearly used up, file names
// that carry terminal controls. Each must still end with its true outcome
// and leave the terminal as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures/bbs_records.h"
#include "fixtures/cmf_writer.h"
#include "fixtures/voc_writer.h"
#include "tests/support/console_lines.h"
#include "tests/support/process_runner.h"

namespace {

const std::string kVocBanner = VocPlayerBanner();
const std::string kCompleted = MarkedLine("Page Completed : Exiting at Errorlevel 0");
const std::string kExpired = MarkedLine("Tune/Timer Expired : Exiting at Errorlevel 0");

// A chord held for a third of a second.
std::string ShortTune() {
  CmfFileParts chord;
  chord.instruments = {
      CmfInstrumentRecord({0x21, 0x21, 0x12, 0x00, 0xF2, 0xF2, 0x14, 0x14, 0x00, 0x00, 0x06})};
  chord.events = {{0, CmfProgramChange(0, 0)},
                  {0, CmfNoteOn(0, 60, 100)},
                  {32, CmfNoteOff(0, 60)},
                  {0, CmfEndOfTrack()}};
  return BuildCmfFile(chord);
}

// A BBS without a page time limit, a short page sound of each kind in the
// current directory (page/), and SDL's disk driver writing without pacing.
class HostileHost : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempBbs(0);
    WriteFileBytes(root_ + "/page/PAGE.VOC", VocToneFile(0.3, 11025));
    WriteFileBytes(root_ + "/page/PAGE.CMF", ShortTune());
  }
  void TearDown() override { RemoveTree(root_); }

  // Runs program with arguments through the shell, which first applies
  // redirections (such as "<&-" to close standard input) and limits.
  RunResult RunThroughShell(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& redirections, const std::string& limits = "",
                            const std::string& locale = "C",
                            const std::string& extra_variable = "") {
    RunOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", limits + "exec \"$0\" \"$@\" " + redirections, BuildPath(program)};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = {"KOR=" + root_ + "/bbs",
                           "LC_ALL=" + locale,
                           "PATH=" + std::string(KOR_BUILD_DIR),
                           "SDL_AUDIODRIVER=disk",
                           "SDL_DISKAUDIOFILE=" + root_ + "/out.raw",
                           "SDL_DISKAUDIODELAY=0"};
    if (!extra_variable.empty()) options.environment.push_back(extra_variable);
    options.working_directory = root_ + "/page";
    options.timeout_ms = 20000;
    return RunProgram(options);
  }

  std::string root_;
};

// Started with standard handles closed, a program must not take the
// descriptors it opens itself (the signal wake-up pipe, a sound file) for
// the keyboard or the screen: the page plays and ends as it would.
TEST_F(HostileHost, ClosedStandardHandlesLeaveThePageItsTrueOutcome) {
  struct Case {
    const char* program;
    const char* argument;
    const char* redirections;
    std::string output;
  };
  const Case cases[] = {
      {"korvplay", "PAGE.VOC", "<&- >&- 2>&-", ""},
      {"korvplay", "PAGE.VOC", "<&- 2>&-",
       kVocBanner + MarkedLine("Playing PAGE.VOC") + kCompleted},
      {"korvplay", "PAGE.VOC", "<&-", kVocBanner + MarkedLine("Playing PAGE.VOC") + kCompleted},
      {"korcplay", "PAGE.CMF", "<&- >&- 2>&-", ""},
      {"korcplay", "PAGE.CMF", "<&- 2>&-", CmfPlayerBanner() + kExpired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.redirections);
    RunResult run = RunThroughShell(c.program, {c.argument}, c.redirections);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exit_code, 0);
  }
}

TEST_F(HostileHost, ClosedStandardHandlesLeaveTheConverterItsOutput) {
  struct Case {
    const char* redirections;
    bool summary_shown;
  };
  const Case cases[] = {{"<&- >&- 2>&-", false}, {"<&- 2>&-", true}, {">&-", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirections);
    unlink((root_ + "/page/out.voc").c_str());
    RunResult run = RunThroughShell("korvconv", {"PAGE.VOC", "out.voc"}, c.redirections);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output.rfind("korvconv: out.voc: ", 0) == 0, c.summary_shown) << run.output;
    EXPECT_EQ(ReadFileBytes(root_ + "/page/out.voc").substr(0, 19), "Creative Voice File");
  }
}

// The console carries the programs' own lines only: SDL's log (its disk
// driver announces itself as CRITICAL) shows only when asked for.
TEST_F(HostileHost, SdlLogLinesStayOffTheConsoleUnlessAskedFor) {
  for (const char* program : {"korvplay", "korcplay"}) {
    SCOPED_TRACE(program);
    const std::string sound = program == std::string("korvplay") ? "PAGE.VOC" : "PAGE.CMF";
    RunResult quiet = RunThroughShell(program, {sound}, "2>&1");
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.output.find("SDL"), std::string::npos) << quiet.output;
    EXPECT_EQ(quiet.output.find("CRITICAL"), std::string::npos) << quiet.output;
    RunResult asked = RunThroughShell(program, {sound}, "", "", "C", "KORVAN_SDL_LOG=1");
    EXPECT_EQ(asked.exit_code, 0);
    EXPECT_NE(asked.error_output.find("SDL: "), std::string::npos) << asked.error_output;
    EXPECT_EQ(asked.output.find("SDL"), std::string::npos) << asked.output;
  }
}

// So few descriptors that the case-insensitive lookup of the BBS's files
// cannot list a directory: the honest answer is the run-time error with
// DOS error 4 (too many open files), never "System Path Invalid." or
// "CONFIG.KOR not found", which would send the sysop to a KOR that is
// right.
TEST_F(HostileHost, TooFewDescriptorsStopWithError4NotABadSystemPath) {
  for (const char* program : {"korvplay", "korcplay"}) {
    for (const char* limit : {"5", "6"}) {
      SCOPED_TRACE(std::string(program) + " with " + limit + " descriptors");
      RunResult run =
          RunThroughShell(program, {program == std::string("korvplay") ? "PAGE.VOC" : "PAGE.CMF"},
                          "", std::string("ulimit -n ") + limit + " && ");
      EXPECT_EQ(run.output, PlainLine("Runtime error 4 at 1004:0040."));
      EXPECT_EQ(run.exit_code, 4);
    }
  }
}

// Path texts keep their DOS size on Linux too: a sound file whose path is
// longer than 255 characters is cut, and the cut name is what the sysop
// is told cannot be found, though the file is there.
TEST_F(HostileHost, ASoundPathLongerThanADosStringIsCutAndSaidSo) {
  std::string folder = root_ + "/page";
  std::string relative;
  for (int i = 0; i < 3; ++i) {
    relative += std::string(90, static_cast<char>('a' + i)) + "/";
    ASSERT_EQ(mkdir((folder + "/" + relative).c_str(), 0755), 0);
  }
  relative += "PAGE.VOC";
  ASSERT_GT(relative.size(), 255u);
  WriteFileBytes(folder + "/" + relative, VocToneFile(0.2, 11025));
  RunResult run = RunThroughShell("korvplay", {relative}, "");
  // The message, a DOS string too, holds the first 243 characters of it.
  EXPECT_EQ(run.output, kVocBanner + FatalErrorLines(("Cannot Find " + relative).substr(0, 255)));
  EXPECT_EQ(run.exit_code, 4);
}

// A name with terminal controls in it reaches the file system byte for byte
// but the terminal only as text: it cannot switch to the alternate screen,
// clear it or set the window title.
TEST_F(HostileHost, ControlBytesOfANameAreShownAsText) {
  const std::string name = "page\x1b[?1049h\x1b[2J\x1b]0;owned\a.voc";
  const std::string shown = "page^[[?1049h^[[2J^[]0;owned^G.voc";
  const std::string c1_name = "page\xc2\x9b?1049h.voc";  // CSI as one UTF-8 character
  WriteFileBytes(root_ + "/page/" + name, VocToneFile(0.2, 11025));
  WriteFileBytes(root_ + "/page/" + c1_name, VocToneFile(0.2, 11025));
  struct Case {
    const char* what;
    const char* program;
    std::string argument;
    std::string locale;
    std::string output;
    int exit_code;
  };
  const Case cases[] = {
      {"korvplay, the file is there", "korvplay", name, "C",
       kVocBanner + MarkedLine("Playing " + shown) + kCompleted, 0},
      {"korvplay, no such file", "korvplay", "x" + name, "C",
       kVocBanner + FatalErrorLines("Cannot Find x" + shown), 4},
      {"korcplay, no such file", "korcplay", "x" + name, "C",
       CmfPlayerBanner() + PlainLine("Error Loading x" + shown), 0},
      {"korvplay, a C1 control on a UTF-8 terminal", "korvplay", c1_name, "C.UTF-8", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult run = RunThroughShell(c.program, {c.argument}, "", "", c.locale);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, c.exit_code);
    if (!c.output.empty()) {
      EXPECT_EQ(run.output, c.output);
    } else {
      EXPECT_NE(run.output.find("Playing page?\?1049h.voc\r\n"), std::string::npos) << run.output;
    }
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.output.find('\a'), std::string::npos);
    EXPECT_EQ(run.output.find("\xc2\x9b"), std::string::npos);
  }
}

// What must go on holding: sound files that are no sound files, BBS
// directories named in odd ways, odd voice drivers, an output that is
// full, a command line of 100,000 arguments, every locale and a hundred
// players at once. Each ends with its own lines and errorlevel.

const std::string kVocPlaying = kVocBanner + MarkedLine("Playing PAGE.VOC");

TEST_F(HostileHost, SoundFilesThatAreNoSoundFiles) {
  const std::string page = root_ + "/page/";
  ASSERT_EQ(mkdir((page + "DIR.SND").c_str(), 0755), 0);
  ASSERT_EQ(symlink("LOOP.SND", (page + "LOOP.SND").c_str()), 0);
  ASSERT_EQ(symlink("nothing", (page + "DANGLING.SND").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (page + "ZERO.SND").c_str()), 0);
  ASSERT_EQ(symlink("/dev/urandom", (page + "RANDOM.SND").c_str()), 0);
  struct Case {
    const char* name;
    std::string voc_failure;  // korvplay's critical error
  };
  const Case cases[] = {
      {"DIR.SND", "Cannot Find DIR.SND"},           {"LOOP.SND", "Cannot Find LOOP.SND"},
      {"DANGLING.SND", "Cannot Find DANGLING.SND"}, {"ZERO.SND", "Invalid VOC File"},
      {"RANDOM.SND", "Invalid VOC File"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult voc = RunThroughShell("korvplay", {c.name}, "");
    EXPECT_EQ(voc.output, kVocBanner + FatalErrorLines(c.voc_failure));
    EXPECT_EQ(voc.exit_code, 4);
    RunResult cmf = RunThroughShell("korcplay", {c.name}, "");
    EXPECT_EQ(cmf.output, CmfPlayerBanner() + PlainLine(std::string("Error Loading ") + c.name));
    EXPECT_EQ(cmf.exit_code, 0);
  }
}

TEST_F(HostileHost, KorNamedInOddWays) {
  for (const char* odd : {"sp ace", "\xc3\xbctf"}) {
    const std::string system = root_ + "/" + odd + "/bbs";
    ASSERT_EQ(mkdir((root_ + "/" + odd).c_str(), 0755), 0);
    ASSERT_EQ(mkdir(system.c_str(), 0755), 0);
    WriteFileBytes(system + "/CONFIG.KOR", MakeConfigRecord(0));
    WriteFileBytes(system + "/CONSTANT.KOR", MakeConstantRecord());
  }
  WriteFileBytes(root_ + "/afile", "x");
  const std::string invalid =
      MarkedLine("System Path Invalid.") + MarkedLine("Please Change KOR Environment Variable.");
  const std::string no_config =
      MarkedLine("CONFIG.KOR not found") + MarkedLine("Use CONFIG.EXE to Create it");
  struct Case {
    std::string kor;
    std::string voc_output;  // korcplay shows the same failure, or its own page
    int exit_code;
  };
  const Case cases[] = {
      {root_ + "/afile", invalid, 1},
      {"/", no_config, 1},
      {root_ + "/sp ace/bbs", kVocPlaying + kCompleted, 0},
      {root_ + "/\xc3\xbctf/bbs", kVocPlaying + kCompleted, 0},
      {"../bbs", kVocPlaying + kCompleted, 0},
      {root_ + "/page/../bbs", kVocPlaying + kCompleted, 0},
      {root_ + "/bbs  ", kVocPlaying + kCompleted, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("KOR=[" + c.kor + "]");
    RunResult voc = RunThroughShell("korvplay", {"PAGE.VOC"}, "", "", "C", "KOR=" + c.kor);
    EXPECT_EQ(voc.output, c.voc_output);
    EXPECT_EQ(voc.exit_code, c.exit_code);
    RunResult cmf = RunThroughShell("korcplay", {"PAGE.CMF"}, "", "", "C", "KOR=" + c.kor);
    EXPECT_EQ(cmf.output, c.exit_code == 0 ? CmfPlayerBanner() + kExpired : c.voc_output);
    EXPECT_EQ(cmf.exit_code, c.exit_code);
  }
}

TEST_F(HostileHost, VoiceDriversThatAreNoDrivers) {
  const std::string driver = root_ + "/page/CT-VOICE.DRV";  // found before the one on PATH
  const std::string invalid = kVocBanner + FatalErrorLines("Invalid CT-VOICE Driver");
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    std::string output;
    int exit_code;
  };
  const Case cases[] = {
      {"a directory", [](const std::string& path) { mkdir(path.c_str(), 0755); },
       kVocBanner + FatalErrorLines("Cannot Open CT-VOICE.DRV"), 4},
      {"a FIFO: its length cannot be taken",
       [](const std::string& path) { mkfifo(path.c_str(), 0644); },
       kVocBanner + PlainLine("Runtime error 162 at 2300:0010."), 162},
      {"5 GB",
       [](const std::string& path) {
         WriteFileBytes(path, "");
         (void)!truncate(path.c_str(), 5LL << 30);
       },
       invalid, 4},
      {"6016 zero bytes",
       [](const std::string& path) { WriteFileBytes(path, std::string(6016, '\0')); }, invalid, 4},
      {"6017 zero bytes",
       [](const std::string& path) { WriteFileBytes(path, std::string(6017, '\0')); }, invalid, 4},
      {"/dev/zero", [](const std::string& path) { (void)!symlink("/dev/zero", path.c_str()); },
       invalid, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(driver);
    RunResult run = RunThroughShell("korvplay", {"PAGE.VOC"}, "");
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exit_code, c.exit_code);
    RemoveTree(driver);
    unlink(driver.c_str());
  }
}

// An output that cannot take a line (a full device) is the run-time error
// 101, though the line saying so cannot be shown either.
TEST_F(HostileHost, AFullOutputIsRuntimeError101) {
  for (const char* program : {"korvplay", "korcplay"}) {
    SCOPED_TRACE(program);
    RunResult run = RunThroughShell(
        program, {program == std::string("korvplay") ? "PAGE.VOC" : "PAGE.CMF"}, ">/dev/full");
    EXPECT_EQ(run.exit_code, 101);
  }
}

TEST_F(HostileHost, AHundredThousandArguments) {
  std::vector<std::string> voc_arguments = {"PAGE.VOC"};
  voc_arguments.resize(100000, "z");
  RunResult voc = RunThroughShell("korvplay", voc_arguments, "");
  EXPECT_EQ(voc.output, kVocBanner + MarkedLine("Bad Sound Blaster IRQ") +
                            MarkedLine("Bad Sound Blaster HEX") + MarkedLine("Playing PAGE.VOC") +
                            kCompleted);
  EXPECT_EQ(voc.exit_code, 0);
  std::vector<std::string> cmf_arguments = {"PAGE.CMF"};
  cmf_arguments.resize(100000, "z");
  RunResult cmf = RunThroughShell("korcplay", cmf_arguments, "");
  EXPECT_EQ(cmf.output, CmfPlayerBanner() + kExpired);
  EXPECT_EQ(cmf.exit_code, 0);
}

// The marker shows as a black square where the locale says UTF-8, as the
// byte 0xFE elsewhere, and a locale the system lacks is the C locale.
TEST_F(HostileHost, EveryLocale) {
  struct Case {
    const char* locale;
    bool utf8;
  };
  const Case cases[] = {{"C", false},     {"POSIX", false},       {"C.UTF-8", true},
                        {"C.utf8", true}, {"xx_YY.UTF-8", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LC_ALL=") + c.locale);
    RunResult run = RunThroughShell("korvplay", {"PAGE.VOC"}, "", "", c.locale);
    std::string expected = kVocPlaying + kCompleted;
    if (c.utf8) {
      for (size_t at = 0; (at = expected.find('\xFE', at)) != std::string::npos; at += 3) {
        expected.replace(at, 1, "\xE2\x96\xA0");
      }
    }
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.exit_code, 0);
  }
}

// Fifty players of each kind at once, each with its own page: every one
// ends with its own outcome.
TEST_F(HostileHost, AHundredPlayersAtOnce) {
  std::vector<pid_t> players;
  for (int i = 0; i < 100; ++i) {
    const bool voc = i % 2 == 0;
    const std::string render = root_ + "/out" + std::to_string(i) + ".raw";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (chdir((root_ + "/page").c_str()) != 0) _exit(126);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      const std::string program = BuildPath(voc ? "korvplay" : "korcplay");
      const std::string environment[] = {"KOR=" + root_ + "/bbs",
                                         "LC_ALL=C",
                                         "PATH=" + std::string(KOR_BUILD_DIR),
                                         "SDL_AUDIODRIVER=disk",
                                         "SDL_DISKAUDIOFILE=" + render,
                                         "SDL_DISKAUDIODELAY=0"};
      std::vector<char*> envp;
      for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
      envp.push_back(nullptr);
      execle(program.c_str(), program.c_str(), voc ? "PAGE.VOC" : "PAGE.CMF",
             static_cast<char*>(nullptr), envp.data());
      _exit(127);
    }
    players.push_back(child);
  }
  int ended_well = 0;
  for (pid_t player : players) {
    int status = 0;
    if (waitpid(player, &status, 0) == player && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ++ended_well;
    }
  }
  EXPECT_EQ(ended_well, 100);
}

}  // namespace
