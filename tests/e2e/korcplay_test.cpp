// korcplay as the BBS runs it: the built program in a temporary BBS
// directory, the hosted FM driver rendering through SDL's disk driver into a
// file, and the sysop's keys typed through a pipe or a pseudo-terminal. Each
// run is checked byte for byte (C locale: the marker is the byte 0xFE) and
// by its exit status; the render is checked for sound.
#include <gtest/gtest.h>
#include <stdint.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures/cmf_writer.h"
#include "tests/support/process_runner.h"
#include "tests/support/shared_tunes.h"

namespace {

const std::string kBanner = CmfPlayerBanner();
// The same line ends a page whether the tune runs out or the page time does, so tests that expect
// it also look at the elapsed time or the render to tell which happened.
const std::string kExpired = MarkedLine("Tune/Timer Expired : Exiting at Errorlevel 0");

// One organ-like instrument that holds its note.
std::string HeldInstrument() {
  return CmfInstrumentRecord({0x21, 0x21, 0x12, 0x00, 0xF2, 0xF2, 0x14, 0x14, 0x00, 0x00, 0x06});
}

// A chord of three notes held for seconds at 96 ticks a second, then the
// end of track.
std::string HeldChordTune(double seconds) {
  // The fraction of a tick is dropped: 1.5 seconds give 144 ticks, 30 seconds give 2880. The
  // layout leaves ticks_per_second at its default, and the 96 here has to agree with it.
  const uint32_t length_ticks = static_cast<uint32_t>(seconds * 96);
  CmfFileParts layout;
  layout.instruments = {HeldInstrument()};
  // The times count from the start of the tune, not from the event before, which is why the three
  // note-offs and the end of track all carry length_ticks.
  layout.events = CmfEventsFromTimes({
      {0, CmfProgramChange(0, 0)},
      {0, CmfNoteOn(0, 60, 100)},
      {0, CmfNoteOn(0, 64, 100)},
      {0, CmfNoteOn(0, 67, 100)},
      {length_ticks, CmfNoteOff(0, 60)},
      {length_ticks, CmfNoteOff(0, 64)},
      {length_ticks, CmfNoteOff(0, 67)},
      {length_ticks, CmfEndOfTrack()},
  });
  return BuildCmfFile(layout);
}

// The largest absolute sample of a render (signed 16-bit little-endian).
int PeakOfRender(const std::string& render) {
  int peak = 0;
  // An odd byte at the end is left out, and an empty render gives a peak of 0, which fails the
  // tests' loudness checks.
  for (size_t i = 0; i + 1 < render.size(); i += 2) {
    // Both bytes go through uint8_t so that a low byte of 0x80 or more does not spread its sign
    // over the high byte: 0x80 0x01 must give 0x0180, 384, and would otherwise give -128.
    int16_t sample = static_cast<int16_t>(static_cast<uint8_t>(render[i]) |
                                          (static_cast<uint8_t>(render[i + 1]) << 8));
    // The sample is negated as an int, since -32768 has no positive counterpart in 16 bits.
    peak = std::max(peak, sample < 0 ? -int{sample} : int{sample});
  }
  return peak;
}

// Gives every test a fresh tree: a BBS directory with its two configuration files, a page
// directory for the tunes, and the path the rendered sound goes to. A test adds its tunes, then
// either calls Run or changes what Options returns and calls RunProgram itself.
class KorcplayRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDirectory();
    bbs_ = root_ + "/bbs";
    page_ = root_ + "/page";
    render_ = root_ + "/render.raw";
    mkdir(bbs_.c_str(), 0755);
    mkdir(page_.c_str(), 0755);
    // With 0 the page has no time limit, so a tune ends by itself or by a key; tests of the limit
    // call SetPageLength again before their run.
    SetPageLength(0);
    WriteFileBytes(bbs_ + "/CONSTANT.KOR", MakeConstantRecord());
  }
  void TearDown() override { RemoveTree(root_); }

  void SetPageLength(unsigned seconds) {
    WriteFileBytes(bbs_ + "/CONFIG.KOR", MakeConfigRecord(seconds));
  }
  void AddTune(const std::string& name, const std::string& bytes) {
    WriteFileBytes(page_ + "/" + name, bytes);
  }

  // The order of the environment is part of the contract: tests replace element 2, the audio
  // driver, by its index.
  RunOptions Options(std::vector<std::string> arguments) {
    RunOptions options;
    options.program = BuildPath("korcplay");
    options.arguments = std::move(arguments);
    options.environment = {"KOR=" + bbs_, "LC_ALL=C", "SDL_AUDIODRIVER=disk",
                           "SDL_DISKAUDIOFILE=" + render_};
    options.working_directory = page_;
    // Shorter than the 30-second tunes, so a run whose key or time limit did nothing is cut off
    // here instead of passing as a tune that ended.
    options.timeout_ms = 20000;
    return options;
  }
  RunResult Run(std::vector<std::string> arguments) { return RunProgram(Options(arguments)); }

  // Runs of one test share this path, so a loop has to read the render before its next run.
  std::string Render() { return ReadFileBytes(render_); }

  std::string root_, bbs_, page_, render_;
};

TEST_F(KorcplayRun, NoArgumentPrintsUsageWithOrWithoutTheDriver) {
  // The output must be the same with an unusable driver, which shows that the missing argument is
  // reported ahead of the missing sound.
  for (const char* audio : {"SDL_AUDIODRIVER=disk", "SDL_AUDIODRIVER=nonexistent"}) {
    SCOPED_TRACE(audio);
    RunOptions options = Options({});
    options.environment[2] = audio;
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.output, kBanner + MarkedLine("Command Line Syntax Error") +
                              MarkedLine("Format : KORCPLAY <filename.CMF>"));
    EXPECT_EQ(run.exit_code, 0);
  }
}

TEST_F(KorcplayRun, NoAudioOutputMeansTheDriverIsNotLoaded) {
  // The tune is a good one, so the driver is the one thing left to complain about.
  AddTune("PAGE.CMF", HeldChordTune(1));
  RunOptions options = Options({"PAGE.CMF"});
  options.environment[2] = "SDL_AUDIODRIVER=nonexistent";
  RunResult run = RunProgram(options);
  EXPECT_EQ(run.output, kBanner + MarkedLine("SBFMDRV not loaded"));
  EXPECT_EQ(run.exit_code, 0);
}

TEST_F(KorcplayRun, RefusedFilesPrintTheirLineAndEndWithZero) {
  CmfFileParts crowded;
  // One more than the 128 programs that a MIDI program change can name.
  crowded.instruments.assign(129, HeldInstrument());
  crowded.events = {{0, CmfEndOfTrack()}};
  CmfFileParts slow;
  slow.ticks_per_second = 18;
  slow.instruments = {HeldInstrument()};
  slow.events = {{0, CmfEndOfTrack()}};
  CmfFileParts outside;
  outside.instruments = {HeldInstrument()};
  outside.events = {{0, CmfEndOfTrack()}};
  // 0x7000 is 28,672, far past the end of a file with one instrument and one event.
  outside.music_offset = 0x7000;
  AddTune("crowded.cmf", BuildCmfFile(crowded));
  AddTune("slow.cmf", BuildCmfFile(slow));
  AddTune("outside.cmf", BuildCmfFile(outside));
  // The whole of this file gets as far as the playing error below; its first 37 bytes already fail
  // to load.
  AddTune("short.cmf", BuildCmfFile(slow).substr(0, 37));
  // The front is a playable tune, so the 65,536 bytes added behind it are what gets the file
  // refused.
  AddTune("huge.cmf", HeldChordTune(1) + std::string(65536, '\0'));

  struct Case {
    const char* argument;
    std::string line;
  };
  const Case cases[] = {
      {"missing.cmf", PlainLine("Error Loading missing.cmf")},
      {"CROWDED.CMF", PlainLine("Error: Too many instruments")},  // found whatever its case
      {"slow.cmf", MarkedLine("Error playing slow.cmf")},
      {"short.cmf", PlainLine("Error Loading short.cmf")},
      {"outside.cmf", PlainLine("Error Loading outside.cmf")},
      {"huge.cmf", PlainLine("Error Loading huge.cmf")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    RunResult run = Run({c.argument});
    EXPECT_EQ(run.output, kBanner + c.line);
    EXPECT_EQ(run.exit_code, 0);
  }
}

TEST_F(KorcplayRun, KeysEndThePageInEitherCase) {
  AddTune("PAGE.CMF", HeldChordTune(30));
  struct Case {
    const char* key;
    bool use_pty;
    std::string line;
    int errorlevel;
  };
  const Case cases[] = {
      {"A", false, MarkedLine("Abort Page : Exiting at Errorlevel 1"), 1},
      {"s", false, MarkedLine("Sysop No More Pages : Exiting at Errorlevel 2"), 2},
      {"C", false, MarkedLine("Chat Request : Exiting at Errorlevel 3"), 3},
      {"a", true, MarkedLine("Abort Page : Exiting at Errorlevel 1"), 1},
      {"S", true, MarkedLine("Sysop No More Pages : Exiting at Errorlevel 2"), 2},
      {"c", true, MarkedLine("Chat Request : Exiting at Errorlevel 3"), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.use_pty ? " through a terminal" : " through a pipe"));
    RunOptions options = Options({"PAGE.CMF"});
    options.use_pty = c.use_pty;
    // The delays add up: x arrives after 300 ms and the real key 50 ms later. The x must neither
    // end the page nor show in the output.
    options.keys = {{300, "x"}, {50, c.key}};
    // The input stays open, so its end cannot be mistaken for an answer.
    options.close_input_after_keys = false;
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.output, kBanner + c.line);
    EXPECT_EQ(run.exit_code, c.errorlevel);
    EXPECT_LT(run.elapsed_ms, 10000);  // the key, not the tune, ended it
    EXPECT_TRUE(run.terminal_restored);
    // The render has to hold sound from before the key; silence would leave the peak at 0.
    EXPECT_GT(PeakOfRender(Render()), 1000);
  }
}

// The last sequence, ESC O A, is a cursor key that ends in a plain letter A: a reader that took
// the bytes one by one would abort the page on it.
TEST_F(KorcplayRun, ExtendedKeysDoNotEndThePage) {
  // The four keys arrive at 200, 250, 300 and 350 ms, well inside the 1.5 seconds.
  AddTune("PAGE.CMF", HeldChordTune(1.5));
  for (bool use_pty : {false, true}) {
    SCOPED_TRACE(use_pty ? "terminal" : "pipe");
    RunOptions options = Options({"PAGE.CMF"});
    options.use_pty = use_pty;
    // F7, F9 and Delete: the extended keys whose scan codes are A, C and S.
    options.keys = {{200, "\x1b[18~"}, {50, "\x1b[20~"}, {50, "\x1b[3~"}, {50, "\x1bOA"}};
    options.close_input_after_keys = false;
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.output, kBanner + kExpired);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_GE(run.elapsed_ms, 1400);  // the tune's end, not a key
    EXPECT_TRUE(run.terminal_restored);
  }
}

TEST_F(KorcplayRun, TuneEndIsHeardToTheEnd) {
  AddTune("PAGE.CMF", HeldChordTune(2));
  RunOptions options = Options({"PAGE.CMF"});
  // Without the delay between its writes the disk driver does not keep real time, so this test
  // measures the length in bytes and not in elapsed time.
  options.environment.push_back("SDL_DISKAUDIODELAY=0");
  RunResult run = RunProgram(options);
  EXPECT_EQ(run.output, kBanner + kExpired);
  EXPECT_EQ(run.exit_code, 0);
  std::string render = Render();
  const size_t bytes_per_second = 44100 * 4;
  // Two seconds of 16-bit stereo are 352,800 bytes; a tenth of a second, 17,640, may be missing,
  // so at least 335,160 must be there.
  EXPECT_GE(render.size(), 2 * bytes_per_second - bytes_per_second / 10);
  EXPECT_GT(PeakOfRender(render), 1000);
}

TEST_F(KorcplayRun, TimeLimitEndsALongTune) {
  SetPageLength(1);
  AddTune("PAGE.CMF", HeldChordTune(30));
  RunResult run = Run({"PAGE.CMF"});
  EXPECT_EQ(run.output, kBanner + kExpired);
  EXPECT_EQ(run.exit_code, 0);
  // The lower bound shows that the page was not cut at once, the upper one that the limit and not
  // the 30-second tune ended it.
  EXPECT_GE(run.elapsed_ms, 900);
  EXPECT_LT(run.elapsed_ms, 10000);
  EXPECT_GT(PeakOfRender(Render()), 1000);
}

TEST_F(KorcplayRun, RealTunePlaysUntilTheTimeLimit) {
  KOR_SKIP_WITHOUT_SHARED_TUNES();
  SetPageLength(2);
  for (const char* tune : {"tune-a.cmf", "tune-b.cmf"}) {
    SCOPED_TRACE(tune);
    RunResult run = Run({SharedTunePath(tune)});
    EXPECT_EQ(run.output, kBanner + kExpired);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_GT(PeakOfRender(Render()), 1000);
  }
}

TEST_F(KorcplayRun, BreakEndsThePageWith255) {
  AddTune("PAGE.CMF", HeldChordTune(30));
  RunOptions options = Options({"PAGE.CMF"});
  options.use_pty = true;
  // Byte 3 is Ctrl-C. It needs the pseudo-terminal, because a pipe has no interrupt character.
  options.keys = {{300, "\x03"}};
  RunResult run = RunProgram(options);
  EXPECT_EQ(run.output, kBanner + "^C\r\n");
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_LT(run.elapsed_ms, 10000);
  EXPECT_TRUE(run.terminal_restored);
}

}  // namespace
