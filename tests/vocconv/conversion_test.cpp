// Whole conversions through the library, on real files in a scratch
// directory: WAV and VOC inputs of every kind the converter takes, the
// refusals that keep it from destroying a file, and failures that leave
// nothing behind.
#include "vocconv/conversion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/vocconv/page_layout.h"
#include "tests/vocconv/wav_fixture.h"
#include "vocconv/progress.h"

namespace {

using kit_test::ExpectPlayableWhole;
using kit_test::PageLayout;
using kit_test::ReadPageLayout;
using kit_test::ScratchDirectory;
using kit_test::VocFile;
using vocconv::ConversionReport;
using vocconv::ConversionRequest;
using vocconv::ConvertSound;

// A rate of 0 leaves the choice to the converter. The first test shows the outcome: 8000 Hz stays
// 8000, while 44100 Hz comes down to 22050 for 16-bit stereo and to 21739 for 8-bit mono.
ConversionRequest Request(const std::string& input, const std::string& output, uint32_t rate_hz = 0,
                          uint32_t bits = 8, uint32_t channels = 1) {
  ConversionRequest request;
  request.input_path = input;
  request.output_path = output;
  request.rate_hz = rate_hz;
  request.bits = bits;
  request.channels = channels;
  request.quiet = true;
  return request;
}

// Tests that need only success or failure leave out the last two arguments; local objects then
// take their place, so ConvertSound is given a real object for both on every call.
bool Convert(const ConversionRequest& request, std::string* error = nullptr,
             ConversionReport* report = nullptr) {
  ConversionReport ignored_report;
  std::string ignored_error;
  return ConvertSound(request, false, report ? report : &ignored_report,
                      error ? error : &ignored_error);
}

// Keeps the high byte of each sample and moves it to the unsigned range centred on 0x80: -32768
// gives 0x00, 0 gives 0x80 and 32767 gives 0xFF. The shift rounds downwards, so -1 gives 0x7F.
std::string U8Samples(const std::vector<int16_t>& samples) {
  std::string bytes;
  for (int16_t s : samples) bytes += static_cast<char>((s >> 8) + 128);
  return bytes;
}

TEST(ConvertSound, WavFilesOfEveryWidthAndLayout) {
  struct Case {
    const char* what;
    int rate_hz, channels, subtype;
    uint32_t request_rate_hz, bits, out_channels;
    uint8_t type;
    uint32_t page_rate_hz;
    bool exact;  // no rate change: the samples come through as they were (to 8 bits)
  };
  // A type 1 block stores its rate as 256 - 1,000,000 / rate, so it can carry only some rates.
  // 8000 Hz fits exactly (1,000,000 / 125). Below the 22050 Hz limit the nearest is 1,000,000 / 46
  // = 21739, since 1,000,000 / 45 = 22222 is already above it. Type 9 holds the rate in hertz, so
  // those pages can have 22050 or 44100 as it is.
  const Case cases[] = {
      {"8-bit mono at a rate a time constant carries", 8000, 1, SF_FORMAT_PCM_U8, 0, 8, 1, 1, 8000,
       true},
      {"16-bit stereo to 16-bit stereo", 44100, 2, SF_FORMAT_PCM_16, 44100, 16, 2, 9, 44100, true},
      {"16-bit stereo, the default rate held to what every card plays", 44100, 2, SF_FORMAT_PCM_16,
       0, 16, 2, 9, 22050, false},
      {"16-bit stereo to 8-bit mono, resampled", 44100, 2, SF_FORMAT_PCM_16, 0, 8, 1, 1, 21739,
       false},
      {"16-bit mono to 8-bit stereo", 11025, 1, SF_FORMAT_PCM_16, 0, 8, 2, 9, 11025, true},
      {"24-bit mono, the default rate held to what every card plays", 96000, 1, SF_FORMAT_PCM_24, 0,
       16, 1, 9, 22050, false},
      {"24-bit mono at the highest rate asked", 96000, 1, SF_FORMAT_PCM_24, 48000, 16, 1, 9, 48000,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    const size_t frames = static_cast<size_t>(c.rate_hz) * 3 / 2;  // 1.5 s
    std::vector<int16_t> source = kit_test::Sine(440, c.rate_hz, frames, c.channels);
    kit_test::WriteWav(dir / "in.wav", c.rate_hz, c.channels, c.subtype, source);
    ConversionReport report;
    std::string error;
    ASSERT_TRUE(
        Convert(Request(dir / "in.wav", dir / "out.voc", c.request_rate_hz, c.bits, c.out_channels),
                &error, &report))
        << error;
    PageLayout page = ReadPageLayout(ReadFileBytes(dir / "out.voc"));
    ExpectPlayableWhole(page);
    EXPECT_EQ(page.blocks.front().type, c.type);
    EXPECT_EQ(report.plan.rate_hz, c.page_rate_hz);
    // Type 1 pages give a time constant instead of a rate in hertz, so for them the rate is
    // checked through the report and the frame count.
    if (c.type == 9) {
      EXPECT_EQ(page.rate_hz, c.page_rate_hz);
    }
    EXPECT_EQ(page.channels, c.out_channels);
    EXPECT_EQ(page.bits, c.bits);
    // Bytes become samples, then frames. The 44100 Hz 16-bit stereo page of 1.5 s has 66,150
    // frames in 264,600 bytes: 264,600 / 2 / 2.
    size_t page_frames = page.samples.size() / (c.bits / 8) / c.out_channels;
    EXPECT_EQ(page_frames, report.frames);
    // 1.5 seconds at the page's rate.
    EXPECT_NEAR(static_cast<double>(page_frames), c.page_rate_hz * 1.5, 2);
    // Sample by sample comparison makes sense only where no resampling took place; the other cases
    // are held to their length and format.
    if (c.exact) {
      std::vector<int16_t> expected;
      for (size_t i = 0; i < frames; ++i) {
        for (uint32_t ch = 0; ch < c.out_channels; ++ch) {
          // A stereo source gives each output channel its own sample. A mono source has one sample
          // a frame, which is expected in both channels of a stereo page. No exact case mixes
          // stereo down to mono.
          expected.push_back(source[i * c.channels + (c.channels == 2 ? ch : 0)]);
        }
      }
      std::vector<int16_t> got = kit_test::PageSamples(page);
      ASSERT_EQ(got.size(), expected.size());
      // Within one 8-bit step where 8 bits are involved, else exact.
      int tolerance = c.bits == 8 || c.subtype == SF_FORMAT_PCM_U8 ? 256 : 0;
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_LE(std::abs(got[i] - expected[i]), tolerance) << "sample " << i;
      }
    }
  }
}

TEST(ConvertSound, OneBigVocBlockBecomesBlocksThatFitWithTheSameSamples) {
  // What common tools write: a whole sound in a single type 1 block.
  ScratchDirectory dir;
  // The rate matches the time constant written below: 0xA6 is 166, and 1,000,000 / (256 - 166) =
  // 11111 Hz. The length is chosen to need three sound blocks.
  std::vector<int16_t> sine = kit_test::Sine(440, 11111, 66150, 1);
  std::string samples = U8Samples(sine);
  WriteFileBytes(dir / "big.voc",
                 VocFile(VocBlock(1, std::string("\xA6\x00", 2) + samples) + std::string(1, '\0')));
  ASSERT_TRUE(Convert(Request(dir / "big.voc", dir / "page.voc")));
  PageLayout page = ReadPageLayout(ReadFileBytes(dir / "page.voc"));
  ExpectPlayableWhole(page);
  // The sizes follow from blocks of at most 32,768 bytes. The first loses 4 bytes to its header
  // and 2 to the time constant and pack byte, leaving 32,762; a continuation loses only the 4,
  // leaving 32,764. Of the 66,150 samples 624 remain for the third.
  ASSERT_EQ(page.blocks.size(), 4u);  // 32,762 + 32,764 + 624 samples, terminator
  EXPECT_EQ(page.blocks[0].type, 1);
  EXPECT_EQ(page.time_constant, 0xA6);  // its own rate: never resampled
  EXPECT_EQ(page.blocks[1].type, 2);
  EXPECT_EQ(page.blocks[2].type, 2);
  EXPECT_EQ(page.samples, samples);
}

TEST(ConvertSound, VocBlocksOfOtherKindsAsTheVoiceDriverPlaysThem) {
  struct Case {
    const char* what;
    std::string chain;
    uint32_t bits, channels;
    std::string expected_samples;  // page sample bytes
  };
  std::string stereo16;  // frames (1000, -1000), (2000, -2000), ...
  // Six frames of four bytes, low byte first: 1000 is written E8 03 and -1000 is written 18 FC.
  // The two channels cancel out, which is why the mixdown case expects six bytes of 0x80.
  for (int i = 1; i <= 6; ++i) {
    for (int v : {1000 * i, -1000 * i}) {
      stereo16 += static_cast<char>(v & 0xFF);
      stereo16 += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  // Type 9 at 8000 Hz: 32-bit rate, bits, channels, format, 4 reserved.
  std::string new_format_16_stereo =
      std::string("\x40\x1F\x00\x00\x10\x02\x04\x00", 8) + std::string(4, '\0');
  // Each chain is worked out by hand at 8000 Hz. Time constant 0x83 is 131, so a period lasts 256
  // - 131 = 125 microseconds. The silence count 3 means four periods. TC16 0xC180 is 49536, and
  // 256,000,000 / (65536 - 49536) = 16000, or 8000 for each of two channels; it overrides the 0x00
  // in the type 1 block after it. In the ADPCM case code 1 adds one and code 9 takes one away, so
  // 0x80 leads to 81 82 81 80. The last chain has no terminator and simply ends.
  const Case cases[] = {
      {"type 9 16-bit stereo, split by a continuation",
       VocBlock(9, new_format_16_stereo + stereo16.substr(0, 12)) +
           VocBlock(2, stereo16.substr(12)) + std::string(1, '\0'),
       16, 2, stereo16},
      {"type 9 16-bit stereo mixed down to 8-bit mono",
       VocBlock(9, new_format_16_stereo + stereo16) + std::string(1, '\0'), 8, 1,
       std::string(6, '\x80')},
      {"silence block: n + 1 periods at its rate, then sound",
       VocBlock(3, std::string("\x03\x00\x83", 3)) +
           VocBlock(1, std::string("\x83\x00\xC0\x40", 4)) + std::string(1, '\0'),
       8, 1, std::string("\x80\x80\x80\x80\xC0\x40", 6)},
      {"type 8 stereo header for the next type 1 (TC16 for 8000 Hz a channel)",
       VocBlock(8, std::string("\x80\xC1\x00\x01", 4)) +
           VocBlock(1, std::string("\x00\x00\x10\x30\x50\x70", 6)) + std::string(1, '\0'),
       8, 2, std::string("\x10\x30\x50\x70", 4)},
      {"4-bit ADPCM: the reference, then two codes a byte, each +-1 at level 0",
       VocBlock(1, std::string("\x83\x01\x80\x11\x99", 5)) + std::string(1, '\0'), 8, 1,
       std::string("\x81\x82\x81\x80", 4)},
      {"markers and text are passed over",
       VocBlock(4, std::string("\x01\x00", 2)) + VocBlock(5, std::string("hi\0", 3)) +
           VocBlock(1, std::string("\x83\x00\x01\x02", 4)),
       8, 1, std::string("\x01\x02", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    WriteFileBytes(dir / "in.voc", VocFile(c.chain));
    std::string error;
    // Asking for 8000 Hz, the rate of every chain above, rules out resampling, so the page bytes
    // can be compared exactly.
    ASSERT_TRUE(Convert(Request(dir / "in.voc", dir / "out.voc", 8000, c.bits, c.channels), &error))
        << error;
    PageLayout page = ReadPageLayout(ReadFileBytes(dir / "out.voc"));
    ExpectPlayableWhole(page);
    EXPECT_EQ(page.channels, c.channels);
    EXPECT_EQ(page.samples, c.expected_samples);
  }
}

TEST(ConvertSound, AnEndlessRepeatPlaysOnceAndTheInputStaysAsItWas) {
  ScratchDirectory dir;
  // The count 0xFFFF marks a repeat without end. Its body holds 11 22 33, and 44 follows the end
  // of the repeat, so a single pass gives 11 22 33 44 and shows that the sound after the loop is
  // still reached.
  std::string input =
      VocFile(VocBlock(6, std::string("\xFF\xFF", 2)) +
              VocBlock(1, std::string("\x83\x00\x11\x22\x33", 5)) + VocBlock(7, "") +
              VocBlock(1, std::string("\x83\x00\x44", 3)) + std::string(1, '\0'));
  WriteFileBytes(dir / "loop.voc", input);
  ConversionReport report;
  ASSERT_TRUE(Convert(Request(dir / "loop.voc", dir / "out.voc"), nullptr, &report));
  EXPECT_EQ(ReadPageLayout(ReadFileBytes(dir / "out.voc")).samples, "\x11\x22\x33\x44");
  EXPECT_EQ(report.warning, "a repeat that loops for ever plays its body once");
  EXPECT_EQ(ReadFileBytes(dir / "loop.voc"), input);
}

TEST(ConvertSound, NeverWritesOverItsInputOrAnExistingFileUnasked) {
  ScratchDirectory dir;
  kit_test::WriteWav(dir / "in.wav", 8000, 1, SF_FORMAT_PCM_16, kit_test::Sine(440, 8000, 800, 1));
  const std::string input = ReadFileBytes(dir / "in.wav");
  // A hard link is a second name for the same file, with nothing in its path to show it. Comparing
  // path text would miss it, as it would miss the symbolic link and the /./ spelling in the cases
  // below.
  ASSERT_EQ(link((dir / "in.wav").c_str(), (dir / "hard.wav").c_str()), 0);
  ASSERT_EQ(symlink("in.wav", (dir / "soft.wav").c_str()), 0);
  mkdir((dir / "folder").c_str(), 0755);
  WriteFileBytes(dir / "old.voc", "keep me");

  struct Case {
    std::string output;
    bool force;
    std::string error;
  };
  // The cases that name the input or the folder set force, which shows that force does not
  // outweigh those refusals. Only old.voc goes without it, because there force is the one thing
  // that decides.
  const Case cases[] = {
      {dir / "in.wav", true, "cannot write " + (dir / "in.wav") + ": it is the input file"},
      {dir.path + "/./in.wav", true,
       "cannot write " + dir.path + "/./in.wav: it is the input file"},
      {dir / "hard.wav", true, "cannot write " + (dir / "hard.wav") + ": it is the input file"},
      {dir / "soft.wav", true, "cannot write " + (dir / "soft.wav") + ": it is the input file"},
      {dir / "folder", true, "cannot write " + (dir / "folder") + ": Is a directory"},
      {dir / "old.voc", false,
       "cannot write " + (dir / "old.voc") + ": it exists (--force replaces it)"},
  };
  for (const Case& c : cases) {
    ConversionRequest request = Request(dir / "in.wav", c.output);
    request.force = c.force;
    std::string error;
    EXPECT_FALSE(Convert(request, &error));
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(ReadFileBytes(dir / "in.wav"), input);
  EXPECT_EQ(ReadFileBytes(dir / "old.voc"), "keep me");

  // The same output that was refused above is now accepted, so force alone made the difference.
  ConversionRequest forced = Request(dir / "in.wav", dir / "old.voc");
  forced.force = true;
  ASSERT_TRUE(Convert(forced));
  ExpectPlayableWhole(ReadPageLayout(ReadFileBytes(dir / "old.voc")));
}

// A name under /proc/self/fd means nothing before the input is open and
// the input's own descriptor after: whichever descriptor it names, the
// input stays whole.
TEST(ConvertSound, ADescriptorNameThatBecomesTheInputIsRefused) {
  ScratchDirectory dir;
  kit_test::WriteWav(dir / "in.wav", 8000, 1, SF_FORMAT_PCM_16, kit_test::Sine(440, 8000, 800, 1));
  const std::string input = ReadFileBytes(dir / "in.wav");
  // dup returns the lowest free descriptor. Closing it again tells which number the next open in
  // this process will receive, and so where the converter's own descriptors will start.
  const int first_free = dup(STDIN_FILENO);
  ASSERT_GE(first_free, 0);
  close(first_free);
  // Four numbers in a row are tried, because the order in which the converter opens its files
  // decides which one names the input. The error text depends on that too, so only the refusal and
  // the input's bytes are checked.
  for (int descriptor = first_free; descriptor < first_free + 4; ++descriptor) {
    const std::string output = "/proc/self/fd/" + std::to_string(descriptor);
    SCOPED_TRACE(output);
    ConversionRequest request = Request(dir / "in.wav", output);
    request.force = true;
    std::string error;
    EXPECT_FALSE(Convert(request, &error));
    EXPECT_EQ(ReadFileBytes(dir / "in.wav"), input);
  }
  EXPECT_EQ(kit_test::DirectoryEntries(dir.path).size(), 1u) << "a temporary file was left";
}

// Only a regular file is ever replaced: a device node, a FIFO, a socket or
// a link to one is refused, even with --force, and so is a link to
// nothing; each is left exactly as it was.
TEST(ConvertSound, AnOutputThatIsNotARegularFileIsRefused) {
  ScratchDirectory dir;
  kit_test::WriteWav(dir / "in.wav", 8000, 1, SF_FORMAT_PCM_16, kit_test::Sine(440, 8000, 800, 1));
  ASSERT_EQ(symlink("/dev/null", (dir / "null").c_str()), 0);
  // This name leads to whatever standard output is at the time; the reason expected below holds
  // when that is a pipe or a terminal.
  ASSERT_EQ(symlink("/proc/self/fd/1", (dir / "stdout").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("missing.voc", (dir / "dangling").c_str()), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir / "socket";
  // sun_path is a short fixed array, so a long scratch path has to stop the test here, before
  // strcpy copies it with its terminating zero.
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  strcpy(address.sun_path, socket_path.c_str());
  // Binding is what creates the socket's entry in the folder. The listener stays open until the
  // cases are done.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  struct Case {
    const char* name;
    std::string reason;
    bool is_link;
  };
  const Case cases[] = {
      {"null", "it is not a regular file", true},    {"stdout", "it is not a regular file", true},
      {"fifo", "it is not a regular file", false},   {"socket", "it is not a regular file", false},
      {"dangling", "it is a link to nothing", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConversionRequest request = Request(dir / "in.wav", dir / c.name);
    request.force = true;
    std::string error;
    EXPECT_FALSE(Convert(request, &error));
    EXPECT_EQ(error, "cannot write " + (dir / c.name) + ": " + c.reason);
    struct stat status;
    // lstat looks at the entry itself and does not follow links. A link replaced by a new file
    // would show up as a regular file, and a deleted entry would make the call fail.
    ASSERT_EQ(lstat((dir / c.name).c_str(), &status), 0);
    EXPECT_EQ(S_ISLNK(status.st_mode), c.is_link);
    EXPECT_FALSE(S_ISREG(status.st_mode));
  }
  close(listener);
  std::vector<std::string> left = kit_test::DirectoryEntries(dir.path);
  // The six are in.wav, null, stdout, fifo, socket and dangling.
  EXPECT_EQ(left.size(), 6u) << "a temporary file was left";
}

// A link to a regular file is written through: the file it names becomes
// the page sound and the link stays a link.
TEST(ConvertSound, ALinkToAFileIsWrittenThrough) {
  ScratchDirectory dir;
  kit_test::WriteWav(dir / "in.wav", 8000, 1, SF_FORMAT_PCM_16, kit_test::Sine(440, 8000, 800, 1));
  ASSERT_EQ(mkdir((dir / "sounds").c_str(), 0755), 0);
  WriteFileBytes(dir / "sounds/real.voc", "the old page sound");
  // The target is relative, so it is resolved from the folder that holds the link, not from the
  // current directory of the test.
  ASSERT_EQ(symlink("sounds/real.voc", (dir / "page.voc").c_str()), 0);
  ConversionRequest request = Request(dir / "in.wav", dir / "page.voc");
  request.force = true;
  ASSERT_TRUE(Convert(request));
  struct stat status;
  ASSERT_EQ(lstat((dir / "page.voc").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ExpectPlayableWhole(ReadPageLayout(ReadFileBytes(dir / "sounds/real.voc")));
  // The listing has to hold real.voc alone: a temporary file left beside the link's target would
  // appear here, in sounds, and not in the folder of the link.
  EXPECT_EQ(kit_test::DirectoryEntries(dir / "sounds"), std::vector<std::string>{"real.voc"});
}

// Any name the folder takes can be written, up to the longest it allows,
// though a temporary name made longer from it would not fit.
TEST(ConvertSound, NamesAsLongAsTheFolderAllows) {
  ScratchDirectory dir;
  kit_test::WriteWav(dir / "in.wav", 8000, 1, SF_FORMAT_PCM_16, kit_test::Sine(440, 8000, 800, 1));
  // 255 bytes is the usual longest file name on Linux. With 250, for example, a suffix of six
  // characters would already make 256. The four characters of ".voc" are part of each length.
  for (size_t length : {200, 248, 250, 255}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'p') + ".voc";
    std::string error;
    ASSERT_TRUE(Convert(Request(dir / "in.wav", dir / name), &error)) << error;
    ExpectPlayableWhole(ReadPageLayout(ReadFileBytes(dir / name)));
    // Removing the page after each length leaves in.wav as the only entry the final listing may
    // show.
    unlink((dir / name).c_str());
  }
  EXPECT_EQ(kit_test::DirectoryEntries(dir.path), std::vector<std::string>{"in.wav"});
}

// A replaced file keeps its permissions, never wider (set-id bits are not
// carried over), and its owner and group where the converter may set them.
TEST(ConvertSound, AReplacedFileKeepsItsPermissionsAndOwner) {
  ScratchDirectory dir;
  kit_test::WriteWav(dir / "in.wav", 8000, 1, SF_FORMAT_PCM_16, kit_test::Sine(440, 8000, 800, 1));
  // Only root may give a file to another user. Elsewhere the file keeps the test's own ids, so
  // chown still succeeds and the owner checks hold, though they prove less.
  const bool may_give_away = geteuid() == 0;
  const uid_t other_user = may_give_away ? 65534 : geteuid();
  const gid_t other_group = may_give_away ? 65534 : getegid();
  struct Case {
    mode_t mode;
    mode_t kept;
  };
  // 04755 must come back as 0755, without its set-id bit. 0444 shows that a file without write
  // permission can still be replaced under force and stays read-only.
  const Case cases[] = {{0600, 0600}, {0640, 0640}, {0604, 0604}, {04755, 0755}, {0444, 0444}};
  // A fixed umask makes the result independent of the caller's. A plain new file would get 0644
  // under it, so 0600, 0640 and 0604 can only come from the replaced file.
  mode_t old_mask = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode));
    WriteFileBytes(dir / "out.voc", "the old page sound");
    ASSERT_EQ(chown((dir / "out.voc").c_str(), other_user, other_group), 0);
    // The mode is set after the owner, because chown may clear the set-id bits and the 04755 case
    // would then lose what it tests.
    ASSERT_EQ(chmod((dir / "out.voc").c_str(), c.mode), 0);
    ConversionRequest request = Request(dir / "in.wav", dir / "out.voc");
    request.force = true;
    std::string error;
    ASSERT_TRUE(Convert(request, &error)) << error;
    struct stat status;
    ASSERT_EQ(stat((dir / "out.voc").c_str(), &status), 0);
    // The mask 07777 takes in the set-id and sticky bits, so a carried-over 04000 would fail the
    // comparison.
    EXPECT_EQ(status.st_mode & 07777, c.kept);
    EXPECT_EQ(status.st_uid, other_user);
    EXPECT_EQ(status.st_gid, other_group);
  }
  umask(old_mask);
}

TEST(ConvertSound, InputsItCannotTakeLeaveNothingBehind) {
  struct Case {
    const char* what;
    std::string bytes;  // empty: no input file at all
    std::string error_after_name;
  };
  // A complete 12-byte type 9 header (8000 Hz, 16 bits, one channel) without any sample after it:
  // the block is well formed and still holds no sound.
  std::string mono16 = std::string("\x40\x1F\x00\x00\x10\x01\x04\x00", 8) + std::string(4, '\0');
  // The short header has 21 of the 26 bytes: 19 of text, the 0x1A and the low byte of the data
  // offset. It is enough to be recognised as VOC, so the message is about the cut and not about
  // the format.
  const Case cases[] = {
      {"missing", "", ": No such file or directory"},
      {"not a sound", "just some text\n", ": Format not recognised"},
      {"VOC header cut short", std::string("Creative Voice File\x1A\x1A", 21),
       ": VOC header cut short"},
      {"VOC with only a terminator", VocFile(std::string(1, '\0')), ": it holds no sound"},
      {"VOC whose only block has no samples", VocFile(VocBlock(9, mono16)), ": it holds no sound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    if (!c.bytes.empty()) WriteFileBytes(dir / "in.voc", c.bytes);
    std::string error;
    EXPECT_FALSE(Convert(Request(dir / "in.voc", dir / "out.voc"), &error));
    // The wording depends on how far the converter got. A file that cannot be opened or recognised
    // gives "cannot read"; one taken as VOC but without a usable sound gives "cannot convert".
    std::string verb = c.error_after_name.find("such file") != std::string::npos ||
                               c.error_after_name.find("Format") != std::string::npos
                           ? "cannot read "
                           : "cannot convert ";
    EXPECT_EQ(error, verb + (dir / "in.voc") + c.error_after_name);
    std::vector<std::string> left = kit_test::DirectoryEntries(dir.path);
    EXPECT_EQ(left.size(), c.bytes.empty() ? 0u : 1u);
  }
}

// The loop's rule, as korvconv says it: libsamplerate takes no wider ratio.
TEST(ConvertSound, RefusesARateTooFarFromThePages) {
  ScratchDirectory dir;
  // One hundred zero samples, one second at 100 Hz. Going to 48000 Hz would be a ratio of 480,
  // while libsamplerate accepts at most 256.
  kit_test::WriteWav(dir / "in.wav", 100, 1, SF_FORMAT_PCM_16, std::vector<int16_t>(100));
  std::string error;
  EXPECT_FALSE(Convert(Request(dir / "in.wav", dir / "out.voc", 48000, 16), &error));
  EXPECT_EQ(error, "cannot convert " + (dir / "in.wav") +
                       ": a rate of 100 Hz is too far from the page's 48000 Hz");
  EXPECT_EQ(kit_test::DirectoryEntries(dir.path).size(), 1u);
}

TEST(ConvertSound, AFailedWriteLeavesTheOldOutputAndNoTemporaryFile) {
  ScratchDirectory dir;
  // Ten seconds become about 217,000 bytes at 21739 Hz in 8-bit mono, well over the 100,000
  // allowed below, so the limit is met during the write.
  kit_test::WriteWav(dir / "in.wav", 22050, 1, SF_FORMAT_PCM_16,
                     kit_test::Sine(440, 22050, 22050 * 10, 1));
  WriteFileBytes(dir / "out.voc", "the old page sound");
  // In a child whose files may not grow past 100,000 bytes, so the write
  // fails part of the way through the page.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ would kill the process at the limit. Ignored, it lets the write fail with
    // EFBIG, which the converter can report and clean up after.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    ConversionRequest request = Request(dir / "in.wav", dir / "out.voc");
    request.force = true;
    std::string error;
    bool converted = Convert(request, &error);
    bool expected_error = error == "cannot write " + (dir / "out.voc") + ": File too large";
    // Test assertions made in the child would not reach the parent, so the result travels as the
    // exit status. _exit also skips destructors and exit handlers, which belong to the parent.
    _exit(!converted && expected_error ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write should fail with EFBIG";
  EXPECT_EQ(ReadFileBytes(dir / "out.voc"), "the old page sound");
  std::vector<std::string> left = kit_test::DirectoryEntries(dir.path);
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"in.wav", "out.voc"}));
}

TEST(ConvertSound, ThePageIsReadableLikeAnyNewFile) {
  ScratchDirectory dir;
  kit_test::WriteWav(dir / "in.wav", 8000, 1, SF_FORMAT_PCM_16, kit_test::Sine(440, 8000, 800, 1));
  // With umask 022 an ordinary new file, created with 0666, ends up as 0644. A page left with the
  // private 0600 of a mkstemp file would fail the check.
  mode_t old_mask = umask(022);
  ASSERT_TRUE(Convert(Request(dir / "in.wav", dir / "out.voc")));
  umask(old_mask);
  struct stat status;
  ASSERT_EQ(stat((dir / "out.voc").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

}  // namespace

// The progress line is rewritten after a carriage return: longer than the
// terminal, it would wrap and leave a line behind at every rewrite.
TEST(ProgressText, FitsSeventyNineColumnsKeepingTheNamesEnd) {
  struct Case {
    std::string name;
    int percent;
    std::string note;
    std::string text;
  };
  // The name has 9 + 80 + 13 = 102 characters, too long for the line even without a note.
  const std::string long_name = "/srv/bbs/" + std::string(80, 's') + "/doorbell.wav";
  // The percentage is padded to three places, so the text keeps its length as the number grows.
  // Both shortened lines come to exactly 79: 21 for the opening words, 3 for the dots, 50 of the
  // name and 5 for the percentage; or, with the 28 characters of the note, only 22 of the name.
  const Case cases[] = {
      {"in.wav", 7, "", "korvconv: converting in.wav   7%"},
      {"in.wav", 100, "a page of about 3.0 hours",
       "korvconv: converting in.wav 100% (a page of about 3.0 hours)"},
      {long_name, 42, "", "korvconv: converting ..." + std::string(37, 's') + "/doorbell.wav  42%"},
      {long_name, 42, "a page of about 3.0 hours",
       "korvconv: converting ..." + std::string(9, 's') +
           "/doorbell.wav  42% (a page of about 3.0 hours)"},
  };
  for (const Case& c : cases) {
    const std::string text = vocconv::ProgressText(c.name, c.percent, c.note);
    EXPECT_EQ(text, c.text);
    EXPECT_LE(text.size(), 79u) << text;
  }
}
