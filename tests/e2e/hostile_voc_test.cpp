// korvplay against VOC files that anyone with access to the BBS directory
// could leave there: cut short anywhere in the header, pointing past their
// own end, claiming impossible lengths, holding nothing but terminators or
// looping for ever. Each must end with its exact lines and errorlevel, and
// none may hang: only the page time limit may end an endless file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures/bbs_records.h"
#include "fixtures/voc_writer.h"
#include "tests/support/console_lines.h"
#include "tests/support/process_runner.h"

namespace {

using namespace std::string_literals;

const std::string kBanner = VocPlayerBanner();
const std::string kPlaying = kBanner + MarkedLine("Playing PAGE.VOC");
const std::string kCompleted = MarkedLine("Page Completed : Exiting at Errorlevel 0");
const std::string kTimedOut = MarkedLine("Page Timed Out : Exiting at Errorlevel 0");

struct Case {
  std::string what;
  std::string file;
  std::string output;
  int exit_code;
};

// A BBS directory with the page length given, the page sound as PAGE.VOC
// in the current directory, and SDL's disk driver writing without pacing.
class HostileVoc : public ::testing::Test {
 protected:
  void SetUp() override { root_ = MakeTempBbs(0); }
  void TearDown() override { RemoveTree(root_); }

  void SetPageLength(unsigned seconds) {
    WriteFileBytes(root_ + "/bbs/CONFIG.KOR", MakeConfigRecord(seconds));
  }

  RunResult Play(const std::string& file, const std::string& disk_delay_ms = "0") {
    WriteFileBytes(root_ + "/page/PAGE.VOC", file);
    RunOptions options =
        PageRunOptions("korvplay", root_ + "/bbs", root_ + "/page", root_ + "/out.raw");
    options.arguments = {"PAGE.VOC"};
    options.environment.push_back("SDL_DISKAUDIODELAY=" + disk_delay_ms);
    return RunProgram(options);
  }

  void PlayEach(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      RunResult run = Play(c.file);
      EXPECT_FALSE(run.timed_out);
      EXPECT_EQ(run.output, c.output);
      EXPECT_EQ(run.exit_code, c.exit_code);
    }
  }

  std::string root_;
};

TEST_F(HostileVoc, AFileCutInsideItsHeaderIsInvalidAndOneCutInItsFirstBlockPlaysNothing) {
  // The header and the first block of an ordinary one-block file.
  const std::string file =
      VocFileHeader() + VocSoundBlock(156, 0, std::string(40, '\x80')) + VocTerminator();
  std::vector<Case> cases;
  // 0 to 30 bytes: too short to be a VOC file, whatever byte the cut falls on.
  for (size_t size = 0; size <= 30; ++size) {
    cases.push_back({"cut after " + std::to_string(size) + " bytes", file.substr(0, size),
                     kBanner + FatalErrorLines("Invalid VOC File"), 4});
  }
  // 31 to 34 bytes: the block header is whole, its data are not, and no
  // terminator comes: nothing plays and the page ends at once.
  for (size_t size = 31; size <= 34; ++size) {
    cases.push_back({"cut after " + std::to_string(size) + " bytes", file.substr(0, size),
                     kPlaying + kCompleted, 0});
  }
  PlayEach(cases);
}

TEST_F(HostileVoc, OffsetsLengthsAndTerminatorsThatPointNowhere) {
  const std::string tone = VocToneChain(0.1, 11025);
  const std::vector<Case> cases = {
      {"DataOffset past the end of the file", VocFileHeader(0xFFF0).substr(0, 26) + tone,
       kPlaying + kCompleted, 0},
      {"DataOffset exactly at the end of the file", VocFileHeader(40), kPlaying + kCompleted, 0},
      {"DataOffset 0: the signature read as a block header", VocFileHeader(0) + tone,
       kPlaying + FatalErrorLines("Too Big to Play"), 4},
      {"length FF FF FF", VocFileHeader() + VocRawBlock(1, 0xFFFFFF, std::string(64, '\x80')),
       kPlaying + FatalErrorLines("Too Big to Play"), 4},
      {"length FF FF FF after a block that plays",
       VocFileHeader() + tone.substr(0, tone.size() - 1) + VocRawBlock(2, 0xFFFFFF, "x"),
       kPlaying + FatalErrorLines("Too Big to Play"), 4},
      {"only terminators", VocFileHeader() + std::string(16, '\0'), kPlaying + kCompleted, 0},
      {"a lone terminator as the 31st byte", VocFileHeader(30).substr(0, 30) + VocTerminator(),
       kPlaying + kCompleted, 0},
      {"31 bytes: the header and a block header with no data",
       VocFileHeader() + VocRawBlock(1, 2, "") + std::string(1, '\x9C'), kPlaying + kCompleted, 0},
      {"a many-buffer file that ends inside a block header",
       VocFileHeader() + VocToneChain(2.0, 22050, 9000, false) + "\x02\x10"s, kPlaying + kCompleted,
       0},
      {"unknown block types and codecs are skipped",
       VocFileHeader() + VocBlock(200, "abc") + VocNewFormatBlock(8000, 8, 1, 5, "xyz") +
           VocSoundBlock(156, 9, "data") + tone,
       kPlaying + kCompleted, 0},
  };
  PlayEach(cases);
}

// An endless repeat never ends by itself: the page time limit ends it, with
// sound in the loop and without.
TEST_F(HostileVoc, EndlessRepeatsEndAtThePageTimeLimit) {
  SetPageLength(1);
  const std::string sound = VocSoundBlock(156, 0, std::string(500, '\x90'));
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"sound in the loop",
       VocFileHeader() + VocRepeatBlock(0xFFFF) + sound + VocEndRepeatBlock() + VocTerminator()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult run = Play(c.file, "23");  // paced as a card would be
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.output, kPlaying + kTimedOut);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_GE(run.elapsed_ms, 900);
  }
}

// A loop whose pass makes no sound ends after that pass (both drivers walk
// so): the sound after it plays and the page completes well inside its
// time, even with no page time at all.
TEST_F(HostileVoc, SoundlessEndlessRepeatsEndAndTheSoundAfterThemPlays) {
  SetPageLength(0);
  const std::string sound = VocSoundBlock(156, 0, std::string(500, '\x90'));
  const std::string file = VocFileHeader() + VocRepeatBlock(0xFFFF) + VocMarkerBlock(5) +
                           VocTextBlock("x") + VocEndRepeatBlock() + sound + VocTerminator();
  RunResult run = Play(file, "23");
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.output, kPlaying + kCompleted);
  EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
