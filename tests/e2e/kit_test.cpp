// The sysop's kit end to end: a sound made with sox as one big block, which
// korvplay refuses, plays whole once korvconv has converted it; a long WAV
// converts quickly and plays with no gap at the block seams; the installed
// programs find their voice driver image through PATH alone; the manual
// pages render without warnings and carry every line a player ends with;
// the example sounds are what the README plays.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/bbs_records.h"
#include "fixtures/cmf_writer.h"
#include "fixtures/wav_writer.h"
#include "tests/support/console_lines.h"
#include "tests/support/process_runner.h"
#include "tests/vocconv/page_layout.h"

namespace {

using kit_test::ExpectPlayableWhole;
using kit_test::PageLayout;
using kit_test::ReadPageLayout;

const std::string kCompleted = MarkedLine("Page Completed : Exiting at Errorlevel 0");

// A program on the test's own PATH, or "" when there is none.
std::string FindOnPath(const std::string& name) {
  // An unset PATH is searched like an empty one: its single empty entry stands for the current
  // directory, so the first candidate is "./" plus the name.
  const char* path = getenv("PATH");
  std::string entries = path != nullptr ? path : "";
  size_t start = 0;
  for (;;) {
    size_t colon = entries.find(':', start);
    // On the last entry colon is npos, and npos - start is still larger than what remains, so
    // substr stops at the end of the string. With "/usr/bin:/bin" the first pass takes 8
    // characters from 0, the second starts at 9 and takes "/bin".
    std::string directory = entries.substr(start, colon - start);
    // POSIX reads an empty PATH entry, such as the middle of "a::b" or what follows a trailing
    // colon, as the current directory.
    if (directory.empty()) directory = ".";
    std::string candidate = directory + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return "";
    // After a trailing colon, start equals the string's length. substr accepts that position and
    // returns "", so the loop still ends through the npos test above.
    start = colon + 1;
  }
}

std::string TestPath() {
  const char* path = getenv("PATH");
  return std::string("PATH=") + (path != nullptr ? path : "");
}

// True for a directory as well as a regular file, and a symbolic link counts by its target.
bool FileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// The tool is looked up on this process's PATH, which is also handed on through TestPath() so that
// the tool can find its own helpers. LC_ALL=C keeps its messages in one known language.
RunResult RunTool(const std::string& tool, const std::vector<std::string>& arguments,
                  int timeout_ms = 120000) {
  RunOptions options;
  options.program = FindOnPath(tool);
  options.arguments = arguments;
  options.environment = {TestPath(), "LC_ALL=C"};
  options.timeout_ms = timeout_ms;
  return RunProgram(options);
}

// Relative names in the arguments are resolved in the directory given, so a page written as
// "page.voc" lands there. LC_ALL=C matters because callers compare system error texts such as "No
// such file or directory" word for word.
RunResult RunConverter(const std::vector<std::string>& arguments, const std::string& directory) {
  RunOptions options;
  options.program = BuildPath("korvconv");
  options.arguments = arguments;
  options.environment = {"LC_ALL=C"};
  options.working_directory = directory;
  options.timeout_ms = 120000;
  return RunProgram(options);
}

// A BBS directory with a page time, a place for the page sounds, and the
// rendered sound in out.raw.
struct PageRun {
  // Members are initialised in the order they are declared, and the three paths below are built
  // from root, so root has to stay first.
  std::string root = MakeTempDirectory();
  std::string system = root + "/bbs";
  std::string sounds = root + "/sounds";
  std::string render = root + "/out.raw";

  // Both directories have to exist before the records are written and a sound is put in place. A
  // page length of 0 is used for a page that plays to its end, and 8 for one the time limit cuts
  // off.
  explicit PageRun(unsigned page_length_seconds) {
    mkdir(system.c_str(), 0755);
    mkdir(sounds.c_str(), 0755);
    WriteFileBytes(system + "/CONFIG.KOR", MakeConfigRecord(page_length_seconds));
    WriteFileBytes(system + "/CONSTANT.KOR", MakeConstantRecord());
  }
  // The whole tree goes when the object leaves scope, also when an ASSERT returns early, so the
  // render has to be read before that. Don't copy a PageRun: the copy would hold the same root and
  // remove it under the first.
  ~PageRun() { RemoveTree(root); }

  // The sound is named relative to the sounds directory. A delay of 0 lets the disk driver write
  // without waiting; 23 ms paces it like a card, which tests of the seams between blocks need.
  RunResult Play(const std::string& sound, int delay_ms = 0) {
    RunOptions options = PageRunOptions("korvplay", system, sounds, render);
    options.arguments = {sound};
    options.environment.push_back("SDL_DISKAUDIODELAY=" + std::to_string(delay_ms));
    options.timeout_ms = 60000;
    return RunProgram(options);
  }
};

bool EndsWith(const std::string& text, const std::string& end) {
  // The length test comes first because text.size() - end.size() is unsigned and would wrap round
  // for a text shorter than the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Frames (4 bytes each) from the first to the last that is not silent.
size_t SoundingFrames(const std::string& render) {
  // first == render.size() means that no sound has been found yet. Silence between two sounds is
  // counted: if frames 2 and 4 of six sound, first is 8 and last is 20, which gives (20 - 8) / 4 =
  // 3. A wholly silent or empty render leaves last at 0 and gives 0.
  size_t first = render.size(), last = 0;
  for (size_t at = 0; at + 4 <= render.size(); at += 4) {
    if (render.compare(at, 4, std::string(4, '\0')) != 0) {
      if (first == render.size()) first = at;
      last = at + 4;
    }
  }
  return first < last ? (last - first) / 4 : 0;
}

// steady_clock does not jump when the system time is set, so a measured conversion can't come out
// negative or wildly long.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One sound goes through three stages: refused as sox wrote it, converted, then played whole. The
// final render should hold 66,150 * 44,100 / 22,222, about 131,276 frames, and the 300 allowed
// either way are under 7 ms.
TEST(Kit, ASoxSoundOfOneBigBlockPlaysWholeOnceConverted) {
  PageRun run(0);
  RunResult made = RunTool("sox", {"-n", "-r", "22050", "-b", "8", "-c", "1",
                                   run.sounds + "/big.voc", "synth", "3", "sine", "440"});
  ASSERT_EQ(made.exit_code, 0) << "sox is needed: " << made.error_output;
  PageLayout big = ReadPageLayout(ReadFileBytes(run.sounds + "/big.voc"));
  // These two checks stop the test at once: blocks[0] needs at least one block, and the refusal
  // below proves nothing unless the block really is large. Three seconds at 22,050 Hz make 66,150
  // one-byte samples, above the 60,000 asked for.
  ASSERT_FALSE(big.blocks.empty());
  ASSERT_GT(big.blocks[0].total_bytes, 60000u) << "sox should write one big block";

  RunResult refused = run.Play("big.voc");
  EXPECT_TRUE(EndsWith(refused.output, MarkedLine("Critical Error : Too Big to Play") +
                                           MarkedLine("Exiting at Errorlevel 4")))
      << refused.output;
  EXPECT_EQ(refused.exit_code, 4);

  RunResult converted = RunConverter({"big.voc", "page.voc"}, run.sounds);
  ASSERT_EQ(converted.exit_code, 0) << converted.error_output;
  // The length follows from sox's file: 66,150 / 22,222 = 2.977 s, printed as 2.98. The rate comes
  // from a time constant of 210: 1,000,000 / (256 - 210) = 21,739 Hz.
  EXPECT_EQ(converted.output, "korvconv: page.voc: 2.98 s, 8-bit mono at 21739 Hz, 2 blocks\n");
  ExpectPlayableWhole(ReadPageLayout(ReadFileBytes(run.sounds + "/page.voc")));

  // At the device's real pace, so the player has a period's time to hand
  // over each buffer, as with a card.
  RunResult played = run.Play("page.voc", 23);
  EXPECT_TRUE(EndsWith(played.output, MarkedLine("Playing page.voc") + kCompleted))
      << played.output;
  EXPECT_EQ(played.exit_code, 0);
  // sox's 66,150 samples at 22,222 Hz (its time constant for 22,050 Hz),
  // 2.98 s whatever the page's rate, heard at the device's 44,100 Hz.
  EXPECT_NEAR(static_cast<double>(SoundingFrames(ReadFileBytes(run.render))),
              66150.0 * 44100 / 22222, 300);
}

// The samples of a WAV file: the payload of its "data" chunk.
std::string WavData(const std::string& wav) {
  size_t at = 12;  // "RIFF", size, "WAVE"
  // Eight bytes are needed for a chunk's name and length, so a shorter tail ends the walk before
  // Le reads past it.
  while (at + 8 <= wav.size()) {
    size_t length = kit_test::Le(wav, at + 4, 4);
    if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, length);
    // RIFF pads a chunk of odd length with one byte that its length leaves out. A chunk of 5 bytes
    // therefore takes 8 + 5 + 1 = 14, and without the last term every later chunk would be looked
    // for one byte too early.
    at += 8 + length + (length & 1);
  }
  // A file with no "data" chunk gives an empty string, which the caller's size check then reports.
  return "";
}

// Ten minutes of stereo noise at 44,100 Hz in a WAV file, made once for the
// tests that need a long input.
class LongInput : public testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share a single input and must leave
  // it unchanged. The outcome is kept in made_ and checked by SetUp, so that each test reports a
  // missing input itself.
  static void SetUpTestSuite() {
    directory_ = new std::string(MakeTempDirectory());
    // Noise shows up a lost, repeated or shifted sample that a steady tone might hide. -R makes
    // sox's random numbers repeatable, and naming pinknoise twice gives each channel its own
    // noise.
    RunResult wav =
        RunTool("sox", {"-R", "-n", "-r", "44100", "-b", "16", "-c", "2", *directory_ + "/long.wav",
                        "synth", "600", "pinknoise", "pinknoise", "vol", "0.5"});
    made_ = wav.exit_code == 0;
  }
  static void TearDownTestSuite() {
    RemoveTree(*directory_);
    delete directory_;
  }
  // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to read a
  // file that was not made.
  void SetUp() override { ASSERT_TRUE(made_) << "sox could not make the long input"; }

  static std::string* directory_;
  static bool made_;
};
std::string* LongInput::directory_ = nullptr;
bool LongInput::made_ = false;

TEST_F(LongInput, TenMinutesConvertQuicklyAndPlayWithNoGapAtTheSeams) {
  // Eight seconds of page time against ten minutes of sound means that the page must end by its
  // time limit.
  PageRun run(8);
  const std::string wav = *directory_ + "/long.wav";

  // The default page: 8-bit mono, resampled to the time constant's rate
  // every card plays.
  auto start = std::chrono::steady_clock::now();
  RunResult eight = RunConverter({"-q", wav, "eight.voc"}, run.sounds);
  double eight_bit_seconds = SecondsSince(start);
  ASSERT_EQ(eight.exit_code, 0) << eight.error_output;
  PageLayout eight_page = ReadPageLayout(ReadFileBytes(run.sounds + "/eight.voc"));
  ExpectPlayableWhole(eight_page);
  // 0xD2 is 210, and 1,000,000 / (256 - 210) = 21,739. The sample count below uses that rate
  // rather than the source's 44,100 Hz.
  EXPECT_EQ(eight_page.time_constant, 0xD2);  // 21,739 Hz
  // 600 * 21,739 = 13,043,400 samples, with 3 allowed for rounding in the resampling. Losing even
  // one sample at each of the page's many seams would exceed that.
  EXPECT_NEAR(static_cast<double>(eight_page.samples.size()), 600.0 * 21739, 3);

  // 16-bit stereo at the source's rate: every sample must come through.
  start = std::chrono::steady_clock::now();
  RunResult sixteen =
      RunConverter({"-q", "-b", "16", "-c", "2", "-r", "44100", wav, "sixteen.voc"}, run.sounds);
  double sixteen_bit_seconds = SecondsSince(start);
  ASSERT_EQ(sixteen.exit_code, 0) << sixteen.error_output;
  const std::string source = WavData(ReadFileBytes(wav));
  // Ten minutes of 4-byte frames are 105,840,000 bytes. The test stops here on any other size,
  // because the block count below subtracts from it without a sign and an empty source would wrap
  // round.
  ASSERT_EQ(source.size(), 600u * 44100 * 4);
  PageLayout page = ReadPageLayout(ReadFileBytes(run.sounds + "/sixteen.voc"));
  ExpectPlayableWhole(page);
  // The first block takes 32,752 sample bytes and each later one up to 32,764; adding 32,763
  // before the division rounds up. Here that is (105,840,000 - 32,752 + 32,763) / 32,764 = 3,230,
  // so with the first block and one closing entry the page has 3,232.
  EXPECT_EQ(page.blocks.size(), 1 + (source.size() - 32752 + 32763) / 32764 + 1);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, over 100 million bytes
  // each, when they differ.
  EXPECT_TRUE(page.samples == source) << "the page's samples differ from the source's";

  std::cout << "[ figures  ] 10-minute 44,100 Hz stereo WAV: to 8-bit mono page "
            << eight_bit_seconds << " s, to 16-bit stereo page " << sixteen_bit_seconds << " s\n";
  // The times go into the test report for comparison between runs. No assertion bounds them; the
  // limit that applies is RunConverter's 120 seconds.
  RecordProperty("convert_8bit_mono_seconds", std::to_string(eight_bit_seconds));
  RecordProperty("convert_16bit_stereo_seconds", std::to_string(sixteen_bit_seconds));

  // Played at the device's real pace for the page time (8 seconds, some
  // 40 seams): the render is the source from its first sample on, until the
  // time limit silences it.
  RunResult played = run.Play("sixteen.voc", 23);
  EXPECT_TRUE(EndsWith(played.output, MarkedLine("Page Timed Out : Exiting at Errorlevel 0")))
      << played.output;
  const std::string render = ReadFileBytes(run.render);
  // The render may open with silence before the first buffer arrives. It is skipped in whole
  // frames, so the comparison starts with the left and right samples still in step.
  size_t start_byte = 0;
  while (start_byte + 4 <= render.size() &&
         render.compare(start_byte, 4, std::string(4, '\0')) == 0) {
    start_byte += 4;
  }
  size_t same = 0;
  while (start_byte + same < render.size() && same < source.size() &&
         render[start_byte + same] == source[same]) {
    ++same;
  }
  // Matching bytes divided by the size of a later block give the seams passed. Eight seconds are
  // about 1,411,200 bytes, or 43 seams.
  const size_t seams_heard = same / 32764;
  std::cout << "[ figures  ] played " << same / 4 / 44100.0 << " s of the page, " << seams_heard
            << " seams, with no gap\n";
  // Twenty seams are 655,280 bytes, about 3.7 seconds, which leaves room for a slow start within
  // the page's 8 seconds.
  EXPECT_GE(seams_heard, 20u) << "only " << same << " bytes matched the source";
  // Where the render leaves the source, nothing but zeros may follow: that is the time limit's
  // silence, while a gap at a seam would have sound after it. same / 4 * 4 steps back to the start
  // of the differing frame, so same = 10 checks from byte 8.
  EXPECT_EQ(render.find_first_not_of('\0', start_byte + same / 4 * 4), std::string::npos)
      << "the render goes on after differing from the source at byte " << same
      << ": silence was inserted";
}

TEST_F(LongInput, AnInterruptedConversionLeavesNoFileBehind) {
  std::string directory = MakeTempDirectory();
  RunOptions options;
  options.program = BuildPath("korvconv");
  options.arguments = {*directory_ + "/long.wav", directory + "/page.voc"};
  options.environment = {"LC_ALL=C"};
  // Half a second is meant to fall inside the conversion, but a fast machine may be done by then,
  // so both outcomes are accepted below.
  options.signal_after_ms = 500;
  options.signal_number = SIGTERM;
  RunResult run = RunProgram(options);
  std::vector<std::string> left = kit_test::DirectoryEntries(directory);
  if (run.term_signal == SIGTERM) {
    // The message is evaluated only when the check fails, that is when left has an entry, so
    // front() is not called on an empty vector.
    EXPECT_TRUE(left.empty()) << left.front();
  } else {
    // Finished before the signal came: the page is whole, and alone.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(left, std::vector<std::string>{"page.voc"});
  }
  RemoveTree(directory);
}

TEST_F(LongInput, ProgressShowsOnATerminalOnly) {
  std::string directory = MakeTempDirectory();
  const std::vector<std::string> conversion = {
      "-b", "16", "-c", "2", *directory_ + "/long.wav", directory + "/page.voc"};
  // Through a pipe: the note on the cards and the summary line, no progress.
  RunResult piped = RunConverter(conversion, directory);
  EXPECT_EQ(piped.exit_code, 0);
  // The whole of standard error is compared, so any progress text sent down a pipe would fail here
  // as well.
  EXPECT_EQ(piped.error_output,
            "korvconv: note: 16-bit plays natively on an SB16 only; 8-bit mono on every card\n");
  // On a terminal (standard error too, through the shell).
  RunOptions options;
  options.program = FindOnPath("sh");
  // The shell gives the converter's path to $0 and the rest to "$@", which keeps each argument
  // intact. exec puts the converter in the shell's place, so the exit status is its own, and 2>&1
  // sends its messages to the terminal. -f is needed because the piped run has already written
  // page.voc.
  options.arguments = {"-c", "exec \"$0\" \"$@\" 2>&1", BuildPath("korvconv"), "-f"};
  options.arguments.insert(options.arguments.end(), conversion.begin(), conversion.end());
  options.environment = {"LC_ALL=C"};
  options.use_pty = true;
  options.timeout_ms = 120000;
  RunResult terminal = RunProgram(options);
  EXPECT_EQ(terminal.exit_code, 0);
  EXPECT_NE(terminal.output.find("korvconv: converting " + *directory_ + "/long.wav"),
            std::string::npos)
      << terminal.output;
  EXPECT_NE(terminal.output.find("100%"), std::string::npos);
  // The carriage return goes back to the start of the line and ESC [ K clears to its end, so the
  // progress does not stay on the screen.
  EXPECT_NE(terminal.output.find("\r\x1B[K"), std::string::npos) << "the line is not erased";
  RemoveTree(directory);
}

TEST(Kit, ConverterFailuresAreOneLineAndANonzeroStatus) {
  std::string directory = MakeTempDirectory();
  // This file serves twice: as an input whose format is not recognised, and as the file named for
  // both input and output, which must survive even with -f.
  WriteFileBytes(directory + "/page.voc", "not really a sound");
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string error_output;
  };
  // Status 2 marks a mistake in the command line and comes with a hint to --help; status 1 marks a
  // file that can't be read or written.
  const Case cases[] = {
      {{}, 2, "korvconv: an input and an output file are needed\nTry 'korvconv --help'.\n"},
      {{"-r", "100", "a.wav", "b.voc"},
       2,
       "korvconv: bad rate '100' (4000 to 48000 Hz)\nTry 'korvconv --help'.\n"},
      {{"missing.wav", "b.voc"},
       1,
       "korvconv: cannot read missing.wav: No such file or directory\n"},
      {{"-f", "page.voc", "page.voc"},
       1,
       "korvconv: cannot write page.voc: it is the input file\n"},
      {{"page.voc", "b.voc"}, 1, "korvconv: cannot read page.voc: Format not recognised\n"},
      // A device would be read for ever.
      {{"/dev/zero", "b.voc"}, 1, "korvconv: cannot read /dev/zero: it is a device, not a file\n"},
      {{".", "b.voc"}, 1, "korvconv: cannot read .: it is a folder\n"},
      // A POSIX path from the root is a file, never a "/" option.
      {{"/nowhere", "b.voc"}, 1, "korvconv: cannot read /nowhere: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    RunResult run = RunConverter(c.arguments, directory);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.error_output, c.error_output);
    EXPECT_EQ(run.output, "");
  }
  // Checked after all the cases have run in the same directory: the existing file is untouched and
  // no case has left a b.voc, whole or partial.
  EXPECT_EQ(ReadFileBytes(directory + "/page.voc"), "not really a sound");
  EXPECT_EQ(kit_test::DirectoryEntries(directory), std::vector<std::string>{"page.voc"});
  RemoveTree(directory);
}

// A long path breaks a message between words, never past column 79, each
// further line indented past "korvconv: ", as KORVCONV prints on DOS.
TEST(Kit, EveryConverterLineFitsSeventyNineColumns) {
  std::string directory = MakeTempDirectory();
  // The two folder names and their slashes alone take 92 characters, so any message that names a
  // file here has to be broken to fit 79 columns.
  const std::string folder = directory + "/" + std::string(40, 'd') + "/" + std::string(50, 'e');
  // mkdir makes one level at a time, so the parent, everything before the last slash, has to come
  // first.
  mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0755);
  mkdir(folder.c_str(), 0755);
  WriteFileBytes(folder + "/in.wav", WavPcmFile(11025, 1, 8, std::string(11025, '\x80')));
  // The order counts: the first run writes page.voc, so the second, without -f, finds it there.
  // The third has no input to read.
  const std::vector<std::string> runs[] = {
      {"-c", "2", folder + "/in.wav", folder + "/page.voc"},  // a note, then the summary
      {folder + "/in.wav", folder + "/page.voc"},             // it exists
      {folder + "/missing.wav", folder + "/other.voc"},
  };
  for (const std::vector<std::string>& arguments : runs) {
    RunResult run = RunConverter(arguments, directory);
    const std::string printed = run.error_output + run.output;
    SCOPED_TRACE(printed);
    // Shows that the long path is really printed, and that no line break falls within the first
    // folder name or just after it.
    EXPECT_NE(printed.find(std::string(40, 'd') + "/eee"), std::string::npos);
    size_t start = 0;
    for (size_t end; (end = printed.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = printed.substr(start, end - start);
      EXPECT_LE(line.size(), 79u) << line;
      // Ten spaces are the width of "korvconv: ", so a continued line starts under the text of the
      // first one.
      EXPECT_TRUE(line.rfind("korvconv: ", 0) == 0 || line.rfind("          ", 0) == 0) << line;
    }
  }
  RemoveTree(directory);
}

TEST(Kit, InstalledProgramsPageWithOnlyTheirBinDirectoryOnPath) {
  std::string root = MakeTempDirectory();
  const std::string prefix = root + "/prefix";
  // An empty directory serves as working directory and, for korvplay, as the whole PATH, so
  // neither can help it find the driver image.
  const std::string elsewhere = root + "/elsewhere";
  mkdir(elsewhere.c_str(), 0755);
  RunResult install = RunTool("cmake", {"--install", KOR_BUILD_DIR, "--prefix", prefix});
  ASSERT_EQ(install.exit_code, 0) << install.output << install.error_output;
  for (const char* file :
       {"bin/korvplay", "bin/korcplay", "bin/korvconv", "bin/korvcfg",
        "lib/korvan-pager/CT-VOICE.DRV", "share/man/man1/korvplay.1", "share/man/man1/korcplay.1",
        "share/man/man1/korvconv.1", "share/man/man1/korvcfg.1", "share/doc/korvan-pager/copyright",
        "share/doc/korvan-pager/changelog", "share/korvan-pager/bbs/CONFIG.KOR",
        "share/korvan-pager/bbs/CONSTANT.KOR", "share/korvan-pager/sounds/chime.voc",
        "share/korvan-pager/sounds/page.cmf"}) {
    EXPECT_TRUE(FileExists(prefix + "/" + file)) << file;
  }

  const std::string share = prefix + "/share/korvan-pager";
  // The environment names just what a sysop would set, plus SDL's disk driver. Each call renders
  // to the same out.raw, so a render has to be checked before the next call.
  auto page = [&](const std::string& program, const std::string& sound, const std::string& path) {
    RunOptions options;
    options.program = prefix + "/bin/" + program;
    options.arguments = {share + "/sounds/" + sound};
    options.environment = {"KOR=" + share + "/bbs",
                           "LC_ALL=C",
                           "PATH=" + path,
                           "SDL_AUDIODRIVER=disk",
                           "SDL_DISKAUDIOFILE=" + root + "/out.raw",
                           "SDL_DISKAUDIODELAY=0"};
    options.working_directory = elsewhere;
    options.timeout_ms = 60000;
    return RunProgram(options);
  };
  // The voice driver image is data in lib/korvan-pager/: the installed
  // korvplay finds it beside its own directory, with none of the tree on
  // PATH.
  RunResult voc = page("korvplay", "chime.voc", elsewhere);
  EXPECT_TRUE(EndsWith(voc.output, kCompleted)) << voc.output;
  EXPECT_EQ(voc.exit_code, 0);
  // More than 88,200 frames means over two seconds between the first and the last sound, so a page
  // that completes in silence does not pass.
  EXPECT_GT(SoundingFrames(ReadFileBytes(root + "/out.raw")), 44100u * 2);
  // Without the installed image there is no image to be found.
  ASSERT_EQ(std::remove((prefix + "/lib/korvan-pager/CT-VOICE.DRV").c_str()), 0);
  RunResult lost = page("korvplay", "chime.voc", elsewhere);
  // The three n's in "Cannnot" are the player's own text, which the manual page has to carry too;
  // the comparison is exact.
  EXPECT_TRUE(EndsWith(lost.output, MarkedLine("Critical Error : Cannnot Find CT-VOICE.DRV") +
                                        MarkedLine("Exiting at Errorlevel 4")))
      << lost.output;
  // This runs after the voice driver image has been removed, so it also shows that korcplay pages
  // without it.
  RunResult cmf = page("korcplay", "page.cmf", prefix + "/bin");
  EXPECT_TRUE(EndsWith(cmf.output, MarkedLine("Tune/Timer Expired : Exiting at Errorlevel 0")))
      << cmf.output;
  EXPECT_EQ(cmf.exit_code, 0);
  RemoveTree(root);
}

TEST(Kit, ManualPagesRenderWithoutWarningsAndCarryEveryClosingLine) {
  if (FindOnPath("man").empty()) GTEST_SKIP() << "man is not installed";
  // Both players can end with these lines, so they are kept apart and added to each player's list
  // further down, but not to the converter's.
  const std::vector<std::string> player_config_lines = {
      "System Path Invalid.",   "Please Change KOR Environment Variable.",
      "CONFIG.KOR not found",   "Use CONFIG.EXE to Create it",
      "CONSTANT.KOR not found", "Runtime error "};
  struct Case {
    const char* page;
    std::vector<std::string> lines;  // as the program prints them
  };
  const Case cases[] = {
      {"korvplay.1",
       {"Page Completed : Exiting at Errorlevel 0",
        "Page Timed Out : Exiting at Errorlevel 0",
        "Command Line Syntax Error",
        "Format : KORVPLAY <filename.VOC> [irq] [hex address]",
        "Abort Page : Exiting at Errorlevel 1",
        "Stop No More Pages : Exiting at Errorlevel 2",
        "Chat Request : Exiting at Errorlevel 3",
        "Critical Error : ",
        "Exiting at Errorlevel 4",
        "Init Error.",
        "Cannot Find ",
        "Invalid VOC File",
        "Too Big to Play",
        "Not Enough Memory",
        "Memory Allocation Error",
        "Cannnot Find CT-VOICE.DRV",
        "Cannot Open ",
        "Invalid CT-VOICE Driver",
        "Sound Blaster IRQ=",
        "Bad Sound Blaster IRQ",
        "Sound Blaster HEX=",
        "Bad Sound Blaster HEX",
        "Korvan Sound Blaster VOC Player V1.01",
        "Playing "}},
      {"korcplay.1",
       {"Tune/Timer Expired : Exiting at Errorlevel 0", "Command Line Syntax Error",
        "Format : KORCPLAY <filename.CMF>", "SBFMDRV not loaded", "Error playing ",
        "Error Loading ", "Error: Too many instruments", "Abort Page : Exiting at Errorlevel 1",
        "Memory Allocation Error", "Sysop No More Pages : Exiting at Errorlevel 2",
        "Chat Request : Exiting at Errorlevel 3", "Korvan Sound Blaster CMF Player V1.02"}},
      {"korvconv.1", {"korvconv: cannot read ", "korvconv: cannot write ", "Too Big to Play"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const std::string path = std::string(KOR_SOURCE_DIR) + "/man/" + c.page;
    // man picks its output characters by locale, so a page may render cleanly in one and give
    // warnings in the other.
    for (const char* locale : {"C", "C.UTF-8"}) {
      RunOptions options;
      options.program = FindOnPath("man");
      options.arguments = {"--warnings", "-l", path};
      options.environment = {TestPath(), std::string("LC_ALL=") + locale, "MANWIDTH=80"};
      RunResult run = RunProgram(options);
      EXPECT_EQ(run.exit_code, 0) << locale;
      EXPECT_EQ(run.error_output, "") << locale;
      for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS|ARGUMENTS",
                                  "EXIT STATUS", "FILES", "EXAMPLES"}) {
        std::string heading = section;
        size_t bar = heading.find('|');
        // The newlines on both sides accept a heading only on a line of its own, not the same word
        // in running text. "OPTIONS|ARGUMENTS" passes with either name; without a bar, substr(0,
        // npos) is the whole heading.
        bool found = run.output.find("\n" + heading.substr(0, bar) + "\n") != std::string::npos ||
                     (bar != std::string::npos &&
                      run.output.find("\n" + heading.substr(bar + 1) + "\n") != std::string::npos);
        EXPECT_TRUE(found) << section << " in " << locale;
      }
    }
    // Program lines are looked up in the page's source, because the rendered text is wrapped at 80
    // columns and could split them. For the same reason CT\-VOICE.DRV is sought below with roff's
    // escaped hyphen.
    const std::string source = ReadFileBytes(path);
    std::vector<std::string> lines = c.lines;
    if (std::string(c.page) != "korvconv.1") {
      lines.insert(lines.end(), player_config_lines.begin(), player_config_lines.end());
      EXPECT_NE(source.find(".SH ENVIRONMENT"), std::string::npos);
      for (const char* name : {"KOR", "TASK", "PATH", "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE",
                               "CONFIG.KOR", "CONSTANT.KOR", "CT\\-VOICE.DRV"}) {
        EXPECT_NE(source.find(name), std::string::npos) << name;
      }
    }
    for (const std::string& line : lines) EXPECT_NE(source.find(line), std::string::npos) << line;
  }
}

TEST(Kit, TheExampleSoundsAreWhatTheirMakersWrite) {
  const std::string sounds = std::string(KOR_SOURCE_DIR) + "/examples/sounds/";
  PageLayout chime = ReadPageLayout(ReadFileBytes(sounds + "chime.voc"));
  ExpectPlayableWhole(chime);
  EXPECT_EQ(chime.blocks.front().type, 1);
  // 22,222 samples are one second at the rate of time constant 211, so the limits are one and five
  // seconds.
  EXPECT_GT(chime.samples.size(), 22222u) << "a chime of at least a second";
  EXPECT_LT(chime.samples.size(), 22222u * 5) << "and at most a few";
  EXPECT_TRUE(ReadFileBytes(sounds + "page.cmf") == MakeExampleCmfTune())
      << "page.cmf is not what the CMF writer makes now: run scripts/make-example-sounds";
  const std::string bbs = std::string(KOR_SOURCE_DIR) + "/examples/bbs/";
  const std::string config = ReadFileBytes(bbs + "CONFIG.KOR");
  // The length has to be right before the page length byte is read from the record.
  ASSERT_GE(config.size(), size_t{kConfigRecordBytes});
  // char may be signed, so the byte is converted first; otherwise a length above 127 would read as
  // negative.
  EXPECT_EQ(static_cast<unsigned char>(config[kPageLengthOffset]), 30);
  EXPECT_GE(ReadFileBytes(bbs + "CONSTANT.KOR").size(), size_t{kConstantRecordBytes});
}

}  // namespace
