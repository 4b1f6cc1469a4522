// The programs on a host that does not give them what a program usually
// finds: standard handles closed, descriptors nearly used up, file names
// that carry terminal controls. Each must still end with its true outcome
// and leave the terminal as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/cmf_writer.h"
#include "tests/support/process_runner.h"
#include "tests/support/voc_writer.h"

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

}  // namespace
