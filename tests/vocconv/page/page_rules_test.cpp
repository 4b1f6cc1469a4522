// The page rules both converters share and the DOS converter's command
// line, as tables of cases.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "vocconv/page/page_command_line.h"
#include "vocconv/page/page_format.h"
#include "vocconv/page/page_lines.h"
#include "vocconv/page/page_names.h"

namespace {

// Pins down how a page's format is chosen, how the options are read, which file names count as
// devices, how text is broken into screen lines, how a finished page is summed up and which rate
// pairs are refused. The tests call the rule functions directly with literal values and open no
// file. In the plan tests a wanted rate goes through PlanPage, and PageCardNote then judges the
// resulting PagePlan. The message test collects its text in the global Written through a callback,
// so that string has to be emptied before each message.
TEST(PagePlanRules, DefaultPagesPlayOnEveryCard) {
  struct Case {
    uint32_t input_rate_hz;
    uint32_t page_rate_hz;  // what the default page plays at
  };
  const Case cases[] = {
      {44100, 21739},  // CD audio: capped, and the time constant not above 22,050 Hz
      {96000, 21739}, {48000, 21739}, {22050, 21739},
      {22222, 21739}, {11025, 10989},  // the nearest time constant
      {8000, 8000},   {3000, 4000},    // below the page range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input_rate_hz);
    // DefaultPageRateHz chooses the rate to ask for and PlanPage fits it to a time constant, which
    // stands for 1,000,000 / (256 - constant) Hz. For 44,100 Hz input the constant is 210, so the
    // page plays at 1,000,000 / 46 = 21,739 Hz.
    const PagePlan plan = PlanPage(DefaultPageRateHz(c.input_rate_hz), 8, 1);
    EXPECT_EQ(plan.block_type, 1);
    EXPECT_EQ(plan.rate_hz, c.page_rate_hz);
    // Converting the constant back has to give the planned rate, since the constant is all that an
    // 8-bit mono page stores about its speed.
    EXPECT_EQ(PageRateOfTimeConstant(plan.time_constant), c.page_rate_hz);
    EXPECT_LE(plan.rate_hz, static_cast<uint32_t>(kEveryCardRateHz));
    EXPECT_EQ(PageCardNote(plan), nullptr);
  }
}

TEST(PagePlanRules, AskedFormatsSayWhichCardsPlayThem) {
  struct Case {
    uint32_t rate_hz, bits, channels;
    uint8_t block_type;
    uint32_t played_hz;
    const char* note_names;  // a word the note must hold, or nullptr for none
  };
  // Only 8-bit mono gets block type 1, whose rate moves to the nearest time constant: 30,000 Hz
  // needs a divisor of 33.3, takes 33 and plays at 30,303 Hz. Stereo or 16-bit sound gets type 9,
  // which holds the rate itself, so 22,050 Hz stays exact.
  const Case cases[] = {
      {22050, 8, 1, 1, 21739, nullptr},
      {44100, 8, 1, 1, 43478, "SB 2.0"},  // high-speed mode: DSP 2.01 and later
      {48000, 8, 1, 1, 47619, "SB16 only"},
      {30000, 8, 1, 1, 30303, "SB 2.0"},
      {22050, 8, 2, 9, 22050, "SB Pro"},
      {44100, 8, 2, 9, 44100, "SB16 only"},
      {11025, 16, 1, 9, 11025, "SB16 only"},
      {44100, 16, 2, 9, 44100, "SB16 only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate_hz << " Hz " << c.bits << "-bit " << c.channels);
    const PagePlan plan = PlanPage(c.rate_hz, c.bits, c.channels);
    EXPECT_EQ(plan.block_type, c.block_type);
    EXPECT_EQ(plan.rate_hz, c.played_hz);
    const char* note = PageCardNote(plan);
    if (c.note_names == nullptr) {
      EXPECT_EQ(note, nullptr);
    } else {
      // The assertion has to come before strstr and strchr, which must not be given a null
      // pointer. When it fails it ends the whole test, so later rows are not tried.
      ASSERT_NE(note, nullptr);
      EXPECT_NE(strstr(note, c.note_names), nullptr) << note;
      // A line break inside the note would make the length check below meaningless, as it measures
      // the note as one line. The prefix takes 16 columns, which leaves 63 for the note.
      EXPECT_EQ(strchr(note, '\n'), nullptr);
      // One line of an 80-column screen after "KORVCONV: note: ".
      EXPECT_LE(strlen("KORVCONV: note: ") + strlen(note), 79u) << note;
    }
  }
}

TEST(PageCommandLine, ParsesTheLinuxOptionsInDosForms) {
  struct Case {
    std::vector<const char*> words;
    PageCommand command;
    uint32_t rate_hz, bits, channels;
    bool force, quiet;
    const char* error;  // the usage error's text, for kPageCommandUsageError
  };
  // With no options the request holds rate 0, 8 bits and 1 channel; 0 means that no rate was asked
  // for. An option that needs a value takes the next word even if it starts with a dash, so "-r
  // -22050" is a bad rate and not an unknown option. A flag given a value, as in "--force=1", is
  // unknown as a whole. Help wins over a bad option that follows it, and after "--" the word "-B"
  // is a file.
  const Case cases[] = {
      {{"IN.WAV", "OUT.VOC"}, kPageCommandConvert, 0, 8, 1, false, false, ""},
      {{"-r", "11025", "-b", "16", "-c", "2", "-f", "-q", "A", "B"},
       kPageCommandConvert,
       11025,
       16,
       2,
       true,
       true,
       ""},
      {{"/R11025", "/F", "A", "B"}, kPageCommandConvert, 11025, 8, 1, true, false, ""},
      {{"A", "--rate", "8000", "B", "--force"}, kPageCommandConvert, 8000, 8, 1, true, false, ""},
      {{"/srv/in.wav", "/F", "/tmp/out.voc"}, kPageCommandConvert, 0, 8, 1, true, false, ""},
      // The forms a Linux shell user types.
      {{"--rate=22050", "-b", "16", "--channels", "2", "A", "B"},
       kPageCommandConvert,
       22050,
       16,
       2,
       false,
       false,
       ""},
      {{"A", "B", "-fq"}, kPageCommandConvert, 0, 8, 1, true, true, ""},
      {{"-r4000", "A", "B"}, kPageCommandConvert, 4000, 8, 1, false, false, ""},
      {{"-r", "48000", "A", "B"}, kPageCommandConvert, 48000, 8, 1, false, false, ""},
      {{}, kPageCommandUsageError, 0, 8, 1, false, false, "an input and an output file are needed"},
      {{"--force", "--quiet", "--bits=8", "-c1", "A", "B"},
       kPageCommandConvert,
       0,
       8,
       1,
       true,
       true,
       ""},
      {{"--", "A", "-B"}, kPageCommandConvert, 0, 8, 1, false, false, ""},
      {{"--help", "-x"}, kPageCommandHelp, 0, 8, 1, false, false, ""},
      {{"--loud", "A", "B"},
       kPageCommandUsageError,
       0,
       8,
       1,
       false,
       false,
       "unknown option --loud"},
      {{"--force=1", "A", "B"},
       kPageCommandUsageError,
       0,
       8,
       1,
       false,
       false,
       "unknown option --force=1"},
      {{"A", "B", "--bits"},
       kPageCommandUsageError,
       0,
       8,
       1,
       false,
       false,
       "option --bits needs a value"},
      {{"-r", "-22050", "A", "B"},
       kPageCommandUsageError,
       0,
       8,
       1,
       false,
       false,
       "bad rate '-22050' (4000 to 48000 Hz)"},
      {{"/?"}, kPageCommandHelp, 0, 8, 1, false, false, ""},
      {{"A", "-H"}, kPageCommandHelp, 0, 8, 1, false, false, ""},
      {{"-r", "3999", "A", "B"},
       kPageCommandUsageError,
       0,
       8,
       1,
       false,
       false,
       "bad rate '3999' (4000 to 48000 Hz)"},
      {{"-r", "48001", "A", "B"},
       kPageCommandUsageError,
       0,
       8,
       1,
       false,
       false,
       "bad rate '48001' (4000 to 48000 Hz)"},
      {{"-r", "1x", "A", "B"},
       kPageCommandUsageError,
       0,
       8,
       1,
       false,
       false,
       "bad rate '1x' (4000 to 48000 Hz)"},
      {{"-b", "12", "A", "B"},
       kPageCommandUsageError,
       0,
       8,
       1,
       false,
       false,
       "bad sample width '12' (8 or 16 bits)"},
      {{"-c", "3", "A", "B"},
       kPageCommandUsageError,
       0,
       8,
       1,
       false,
       false,
       "bad channel count '3' (1 or 2)"},
      {{"A", "B", "-r"}, kPageCommandUsageError, 0, 8, 1, false, false, "option -r needs a value"},
      {{"-x", "A", "B"}, kPageCommandUsageError, 0, 8, 1, false, false, "unknown option -x"},
      {{"A"},
       kPageCommandUsageError,
       0,
       8,
       1,
       false,
       false,
       "an input and an output file are needed"},
      {{"A", "B", "C"}, kPageCommandUsageError, 0, 8, 1, false, false, "too many files: C"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const char* word : c.words) joined += std::string(word) + " ";
    SCOPED_TRACE(joined);
    PageRequest request;
    ShortText error;
    // The words start with the first argument, not with the program's name, so a caller holding
    // argv has to skip argv[0]. The row without words passes a count of 0.
    const PageCommand command =
        ParsePageCommandLine(static_cast<int>(c.words.size()), c.words.data(), &request, &error);
    EXPECT_EQ(command, c.command);
    // This is compared for every outcome, so a successful parse and a help request must both leave
    // an empty string in the error text.
    EXPECT_STREQ(error.bytes, c.error);
    // After help or a usage error the request is not looked at; the numbers in those rows only
    // fill the columns.
    if (command != kPageCommandConvert) continue;
    EXPECT_EQ(request.rate_hz, c.rate_hz);
    EXPECT_EQ(request.bits, c.bits);
    EXPECT_EQ(request.channels, c.channels);
    EXPECT_EQ(request.force, c.force);
    EXPECT_EQ(request.quiet, c.quiet);
    EXPECT_NE(request.input_name, nullptr);
    EXPECT_NE(request.output_name, nullptr);
  }
}

}  // namespace

namespace {

// A line of the converter breaks between words, never past its room.
// On a POSIX host a word beginning with "/" is always a file.
TEST(PageCommandLine, APosixHostTakesSlashWordsForFiles) {
  // The second word is a valid option in the DOS forms, which is what makes the pair tell the two
  // modes apart: here it has to end up as the output name and leave force unset.
  const char* words[] = {"/doorbell", "/F"};
  PageRequest request;
  ShortText error;
  ASSERT_EQ(ParsePageCommandLine(2, words, &request, &error, kPageDashOptionsOnly),
            kPageCommandConvert);
  EXPECT_STREQ(request.input_name, "/doorbell");
  EXPECT_STREQ(request.output_name, "/F");
  EXPECT_FALSE(request.force);
  // With dash options only, "/?" is one more file name, so the command line has an input but no
  // output and fails instead of showing help.
  const char* help[] = {"/?"};
  EXPECT_EQ(ParsePageCommandLine(1, help, &request, &error, kPageDashOptionsOnly),
            kPageCommandUsageError);
  // Leaving out the last argument selects the DOS forms, and the same two words no longer make a
  // valid command.
  EXPECT_EQ(ParsePageCommandLine(2, words, &request, &error), kPageCommandUsageError);
}

TEST(PageNames, DosDeviceNamesAreDevicesWithAnyExtensionInAnyFolder) {
  struct Case {
    const char* name;
    bool device;
  };
  // Only the last part of the path counts, without its extension, without spaces before the dot
  // and in either case: "AUX .WAV" comes down to AUX. The whole base name has to match, so
  // "NULL.VOC" is an ordinary file, and a folder called NUL does not make a device of the file
  // inside it.
  const Case cases[] = {
      {"NUL", true},           {"nul.voc", true},   {"C:/SUB/CON.", true}, {"LPT1.VOC", true},
      {"AUX .WAV", true},      {"com4", true},      {"CLOCK$", true},      {"COM5", false},
      {"LPT", false},          {"NULL.VOC", false}, {"CONFIG.KOR", false}, {"PAGE.VOC", false},
      {"NUL/PAGE.VOC", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageDeviceName(c.name), c.device) << c.name;
  }
  EXPECT_TRUE(PageNameHasWildcard("PAGE?.VOC"));
  EXPECT_TRUE(PageNameHasWildcard("*.VOC"));
  EXPECT_FALSE(PageNameHasWildcard("C:/SUB/PAGE.VOC"));
}

TEST(PageLines, BreakBetweenWordsWithinTheRoom) {
  struct Case {
    const char* text;
    uint16_t room;
    uint16_t count;
  };
  // The result is how many characters go on the first line. For " leading" a break at the space
  // would give 0, and a caller stepping through the text by that count would never move on, so the
  // word is cut at the room instead.
  const Case cases[] = {
      {"", 10, 0},
      {"fits", 10, 4},
      {"exactly 10", 10, 10},
      {"one two three", 10, 7},      // "one two", the space before "three" not counted
      {"one two three", 7, 7},       // a break right at the room's end
      {"onetwothree four", 10, 10},  // no space within: the word is cut
      {" leading", 4, 4},            // a space at the start is no break
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PageLineBreak(c.text, c.room), c.count);
  }
}

// Global because the callback handed to PageWriteMessage gets only the text and its count, with no
// argument that could carry a destination.
std::string Written;

void WriteToString(const char* text, uint16_t count) {
  // The count decides how much is taken, so a piece may be a stretch from the middle of a longer
  // text with no terminator after it.
  Written.append(text, count);
}

// A message of any length, a long path's too, in lines of at most 79
// columns, each going on indented past the program's name.
TEST(PageLines, AMessageIsWrittenInLinesThatFit) {
  struct Case {
    const char* program;
    const char* message;
    const char* lines;
  };
  const std::string path(90, 'p');
  // The table keeps a pointer into this string, so it must stay alive and unchanged until the loop
  // is done. After the 10 columns of "korvconv: " a line has room for 69: the path's word is
  // longer, so the text breaks before it, and then 9 + 60 characters fit and 30 letters are left
  // for the next line.
  const std::string long_error = "cannot write /srv/bbs/" + path + ": No such file or directory";
  const Case cases[] = {
      {"KORVCONV", "fits", "KORVCONV: fits\r\n"},
      {"korvconv", long_error.c_str(),
       "korvconv: cannot write\n"
       "          /srv/bbs/pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp\n"
       "          pppppppppppppppppppppppppppppp: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Written.clear();
    PageWriteMessage(c.program, c.message, c.program[0] == 'K' ? "\r\n" : "\n", WriteToString);
    EXPECT_EQ(Written, c.lines);
    size_t start = 0;
    for (size_t end; (end = Written.find('\n', start)) != std::string::npos; start = end + 1) {
      // Measures the line without its carriage return: "KORVCONV: fits\r" counts as 14. For an
      // empty line find_last_not_of gives npos, and adding 1 wraps to 0.
      EXPECT_LE(Written.substr(start, end - start).find_last_not_of('\r') + 1, 79u);
    }
  }
}

TEST(PageLines, TheHelpFitsTheScreen) {
  // The first usage line is measured behind the 15 columns of this prefix, so it may have at most
  // 64 characters itself.
  EXPECT_LE(strlen("Usage: KORVCONV") + strlen(kPageUsageLines[0]), 79u);
  int lines = 0;
  for (; kPageUsageLines[lines] != nullptr; ++lines) {
    EXPECT_LE(strlen(kPageUsageLines[lines]), 79u) << kPageUsageLines[lines];
  }
  // Without this, a null entry near the front of the table would end the loop early and the test
  // would pass having checked almost nothing.
  EXPECT_GT(lines, 10);
}

// The summary's length is rounded to hundredths; one block or several.
TEST(PageSummary, SaysTheLengthFormatAndBlocks) {
  struct Case {
    uint32_t frames, rate_hz, bits, channels, blocks;
    const char* line;
  };
  // 65,600 / 21,739 is 3.0176 and becomes 3.02. The last two rows sit on either side of the
  // rounding edge: 8,039 / 8,000 is 1.0049 and gives 1.00, while 8,040 / 8,000 is exactly 1.005
  // and goes up to 1.01.
  const Case cases[] = {
      {65600, 21739, 8, 1, 2, "PAGE.VOC: 3.02 s, 8-bit mono at 21739 Hz, 2 blocks"},
      {21738, 21739, 8, 1, 1, "PAGE.VOC: 1.00 s, 8-bit mono at 21739 Hz, 1 block"},
      {0, 8000, 16, 2, 1, "PAGE.VOC: 0.00 s, 16-bit stereo at 8000 Hz, 1 block"},
      {8039, 8000, 8, 1, 1, "PAGE.VOC: 1.00 s, 8-bit mono at 8000 Hz, 1 block"},
      {8040, 8000, 8, 1, 1, "PAGE.VOC: 1.01 s, 8-bit mono at 8000 Hz, 1 block"},
  };
  for (const Case& c : cases) {
    PageReport report = {};
    report.plan.rate_hz = c.rate_hz;
    report.plan.bits = c.bits;
    report.plan.channels = c.channels;
    report.frames = c.frames;
    report.blocks = c.blocks;
    ShortText line;
    PageSummary("PAGE.VOC", report, &line);
    EXPECT_STREQ(line.bytes, c.line);
  }
}

TEST(PagePlanRules, RatesTooFarApartEitherWay) {
  struct Case {
    uint32_t input_hz, page_hz;
    bool too_far;
  };
  // The rates may differ by a factor of up to 256: 1,024,000 / 4,000 is exactly 256 and passes,
  // one hertz more does not. Downwards, 4,000 / 16 is 250 and passes, but 4,000 / 15 is about 267.
  // A zero on either side is too far, and the largest 32-bit rate must not slip through by
  // overflow.
  const Case cases[] = {
      {1, 4000, true},         {15, 4000, true},       {16, 4000, false},
      {4000, 4000, false},     {1024000, 4000, false}, {1024001, 4000, true},
      {0, 4000, true},         {4000, 0, true},        {0xFFFFFFFFu, 48000, true},
      {1000000, 48000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageRateTooFar(c.input_hz, c.page_hz), c.too_far) << c.input_hz << " " << c.page_hz;
  }
}

}  // namespace
