// The voice player as the BBS meets it: the built korvplay, run in a
// temporary BBS directory with the voice driver image found along PATH,
// SDL's disk driver standing in for the card, and keys typed through a pipe
// or a pseudo-terminal. Every run is checked for its exact output bytes and
// its exit status.
#include <gtest/gtest.h>
#include <math.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures/voc_writer.h"
#include "tests/support/process_runner.h"

namespace {

using namespace std::string_literals;

const std::string kBanner = VocPlayerBanner();
const std::string kCompleted = MarkedLine("Page Completed : Exiting at Errorlevel 0");

// A BBS system directory and a current directory for the run, the page
// sound in it as PAGE.VOC, the rendered sound in out.raw.
struct VoicePage {
  std::string root = MakeTempDirectory();
  std::string system = root + "/bbs";
  std::string page = root + "/page";
  std::string render = root + "/out.raw";
  RunOptions options;

  explicit VoicePage(unsigned page_length_seconds, const std::string& audio_driver = "disk") {
    mkdir(system.c_str(), 0755);
    mkdir(page.c_str(), 0755);
    WriteFileBytes(system + "/CONFIG.KOR", MakeConfigRecord(page_length_seconds));
    WriteFileBytes(system + "/CONSTANT.KOR", MakeConstantRecord());
    options.program = BuildPath("korvplay");
    options.environment = {"KOR=" + system, "LC_ALL=C", "PATH=" + std::string(KOR_BUILD_DIR),
                           "SDL_AUDIODRIVER=" + audio_driver, "SDL_DISKAUDIOFILE=" + render};
    options.working_directory = page;
    options.timeout_ms = 30000;
  }
  ~VoicePage() { RemoveTree(root); }

  void Sound(const std::string& file) { WriteFileBytes(page + "/PAGE.VOC", file); }
  RunResult Run(const std::vector<std::string>& arguments = {"PAGE.VOC"}) {
    options.arguments = arguments;
    return RunProgram(options);
  }
};

std::string Playing() {
  return kBanner + MarkedLine("Playing PAGE.VOC");
}

TEST(KorvplayEnds, LinesAndErrorlevelOfEveryEndWithoutAKey) {
  struct Case {
    const char* what;
    std::string file;  // empty: no PAGE.VOC
    std::vector<std::string> arguments;
    const char* audio_driver;
    std::string output;
    int exit_code;
  };
  const std::string header = VocFileHeader();
  const Case cases[] = {
      {"no argument",
       "",
       {},
       "disk",
       kBanner + MarkedLine("Command Line Syntax Error") +
           MarkedLine("Format : KORVPLAY <filename.VOC> [irq] [hex address]") + kCompleted,
       0},
      {"no audio device: the driver is not ready",
       "",
       {},
       "nonexistent",
       kBanner + FatalErrorLines("Init Error."),
       4},
      {"card options, then no such file",
       "",
       {"NOPE.VOC", "$7", "x"},
       "disk",
       kBanner + MarkedLine("Sound Blaster IRQ=7") + MarkedLine("Bad Sound Blaster HEX") +
           FatalErrorLines("Cannot Find NOPE.VOC"),
       4},
      {"30 bytes",
       header + "\x01\x00\x00\x00"s,
       {"PAGE.VOC"},
       "disk",
       kBanner + FatalErrorLines("Invalid VOC File"),
       4},
      {"a signature in the wrong letter case",
       "c" + header.substr(1) + VocToneChain(0.1),
       {"PAGE.VOC"},
       "disk",
       Playing() + FatalErrorLines("Invalid VOC File"),
       4},
      {"31 bytes with DataOffset 31 play nothing",
       VocFileHeader(31).substr(0, 31),
       {"PAGE.VOC"},
       "disk",
       Playing() + kCompleted,
       0},
      {"a file that ends inside a block, with no terminator",
       header + VocToneChain(0.2, 22050, 4000, false) + "\x02\x10\x00"s,
       {"PAGE.VOC"},
       "disk",
       Playing() + kCompleted,
       0},
      {"a block too big to play",
       header + "\x01\xFF\xFF\x00"s + std::string(100, '\x80'),
       {"PAGE.VOC"},
       "disk",
       Playing() + FatalErrorLines("Too Big to Play"),
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VoicePage page(0, c.audio_driver);
    if (!c.file.empty()) page.Sound(c.file);
    RunResult run = page.Run(c.arguments);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exit_code, c.exit_code);
  }
}

// A 20-second tone: long enough that only a key or the time limit ends it.
std::string LongTone() {
  return VocToneFile(20.0, 22050, 9000);
}

TEST(KorvplayKeys, EachAnswerStopsTheSoundWithItsErrorlevel) {
  struct Case {
    const char* keys;
    bool use_pty;
    std::string line;
    int exit_code;
  };
  const Case cases[] = {
      {"A", false, "Abort Page : Exiting at Errorlevel 1", 1},
      {"a", true, "Abort Page : Exiting at Errorlevel 1", 1},
      {"C", false, "Chat Request : Exiting at Errorlevel 3", 3},
      {"s", true, "Stop No More Pages : Exiting at Errorlevel 2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + (c.use_pty ? " through a terminal" : " through a pipe"));
    VoicePage page(0);
    page.Sound(LongTone());
    page.options.use_pty = c.use_pty;
    page.options.keys = {{400, c.keys}};
    RunResult run = page.Run();
    EXPECT_EQ(run.output, Playing() + MarkedLine(c.line));
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_LT(run.elapsed_ms, 5000);
    EXPECT_TRUE(run.terminal_restored);
  }
}

// The Up arrow (ESC [ A), F7, F9 and Del carry the letters or scan codes of
// A, C and S; none of them, nor Ctrl-C once the page plays, ends the page.
TEST(KorvplayKeys, CursorAndFunctionKeysAndCtrlCDoNotEndThePage) {
  VoicePage page(0);
  page.Sound(LongTone());
  page.options.use_pty = true;
  page.options.keys = {{300, "\x1b[A"}, {100, "\x1b[18~"}, {100, "\x1b[20~"}, {100, "\x1b[3~"},
                       {100, "\x1b[C"}, {100, "\x03"},     {600, "S"}};
  RunResult run = page.Run();
  EXPECT_EQ(run.output, Playing() + MarkedLine("Stop No More Pages : Exiting at Errorlevel 2"));
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_GT(run.elapsed_ms, 1200);
  EXPECT_TRUE(run.terminal_restored);
}

// The BBS hangs up or terminates the player mid-page: it ends with 255,
// prints nothing more, and leaves the terminal as it found it.
TEST(KorvplaySignals, TerminationEndsThePageWithErrorlevel255) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    VoicePage page(0);
    page.Sound(LongTone());
    page.options.use_pty = true;
    page.options.signal_after_ms = 600;
    page.options.signal_number = signal_number;
    RunResult run = page.Run();
    EXPECT_EQ(run.output, Playing());
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_LT(run.elapsed_ms, 5000);
    EXPECT_TRUE(run.terminal_restored);
  }
}

TEST(KorvplayTimeLimit, EndsThePageAfterPageLengthSeconds) {
  VoicePage page(1);
  page.Sound(LongTone());
  page.options.close_input_after_keys = false;  // the keyboard stays open and silent
  RunResult run = page.Run();
  EXPECT_EQ(run.output, Playing() + MarkedLine("Page Timed Out : Exiting at Errorlevel 0"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_GE(run.elapsed_ms, 900);
  EXPECT_LT(run.elapsed_ms, 4000);
}

// 44,100 Hz 16-bit stereo PCM is what the device plays, so every sample of
// the file must come out unchanged, in order, with nothing inserted at the
// buffer boundaries and nothing cut at the end.
TEST(KorvplayPlayback, AManyBufferFilePlaysToItsEndSampleForSample) {
  const uint32_t frames = 3 * 44100;
  std::vector<int16_t> samples;
  samples.reserve(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    double t = i / 44100.0;
    samples.push_back(static_cast<int16_t>(9000 * sin(2 * M_PI * 441 * t) + 3000));
    samples.push_back(static_cast<int16_t>(-7000 * sin(2 * M_PI * 660 * t) - 2000));
  }
  const std::string pcm = VocPcm16Data(samples);
  // A type 9 block, then continuation blocks of varying size, so that the
  // walker cuts blocks at most buffer ends; no terminator at the end.
  const uint32_t sizes[] = {20000, 7000, 13000, 31996, 4};
  std::string chain = VocNewFormatBlock(44100, 16, 2, 0x0004, pcm.substr(0, 12000));
  size_t at = 12000;
  for (size_t b = 0; at < pcm.size(); ++b) {
    size_t take = std::min<size_t>(sizes[b % 5], pcm.size() - at);
    chain += VocContinuationBlock(pcm.substr(at, take));
    at += take;
  }
  ASSERT_GT(chain.size(), 10u * 32768u);

  // The disk device at its real pace, one 1024-frame period per 23 ms: the
  // player has a period's time to hand over the next buffer, as with a card.
  // (With no delay at all the device would run through periods faster than
  // any program can answer, and silence between buffers could not be told
  // from a fault.)
  VoicePage page(0);
  page.options.environment.push_back("SDL_DISKAUDIODELAY=23");
  page.Sound(VocFileHeader() + chain);
  RunResult run = page.Run();
  EXPECT_EQ(run.output, Playing() + kCompleted);
  EXPECT_EQ(run.exit_code, 0);

  std::string rendered = ReadFileBytes(page.render);
  size_t start = 0;
  while (start + 4 <= rendered.size() && rendered.compare(start, 4, std::string(4, '\0')) == 0) {
    start += 4;
  }
  ASSERT_GE(rendered.size(), start + pcm.size()) << "the end of the sound was cut";
  EXPECT_TRUE(rendered.compare(start, pcm.size(), pcm) == 0)
      << "the rendered samples differ from the file's";
  EXPECT_EQ(rendered.find_first_not_of('\0', start + pcm.size()), std::string::npos)
      << "something follows the sound";
}

}  // namespace
