// The converter's command line, as a table of what a sysop may type.
#include "vocconv/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vocconv::CommandLineAction;
using vocconv::ParseCommandLine;
using vocconv::ParsedCommandLine;

// Builds an argument vector as main receives it: a program name, the words, and a closing null
// pointer that the count leaves out. The pointers lead into this function's own copy of the words,
// so the name has to be inserted before they are collected, as the insertion can move the strings.
ParsedCommandLine Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "korvconv");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

// The rows show a value attached to its option, after it or behind an equals sign, flags joined as
// -fq, and options placed after the files. Where nothing is asked the result is rate 0, 8 bits and
// one channel. After -- a word with a leading dash is a file name.
TEST(ParseCommandLine, TakesTheOptionsInEitherForm) {
  struct Case {
    std::vector<std::string> words;
    uint32_t rate_hz, bits, channels;
    bool force, quiet;
  };
  const Case cases[] = {
      {{"in.wav", "out.voc"}, 0, 8, 1, false, false},
      {{"-r", "11025", "in.wav", "out.voc"}, 11025, 8, 1, false, false},
      {{"--rate=22050", "-b", "16", "--channels", "2", "in.wav", "out.voc"},
       22050,
       16,
       2,
       false,
       false},
      {{"in.wav", "out.voc", "-fq"}, 0, 8, 1, true, true},
      {{"--force", "--quiet", "--bits=8", "-c1", "in.wav", "out.voc"}, 0, 8, 1, true, true},
      {{"-r4000", "in.wav", "out.voc"}, 4000, 8, 1, false, false},
      {{"-r", "48000", "in.wav", "out.voc"}, 48000, 8, 1, false, false},
      {{"--", "in.wav", "-out.voc"}, 0, 8, 1, false, false},
  };
  for (const Case& c : cases) {
    ParsedCommandLine parsed = Parse(c.words);
    // front() needs at least one word, which each row here has. The table of refusals holds an
    // empty row and names its cases by the error text instead.
    SCOPED_TRACE(c.words.front());
    ASSERT_EQ(parsed.action, CommandLineAction::kConvert) << parsed.error;
    EXPECT_EQ(parsed.request.input_path, "in.wav");
    EXPECT_EQ(parsed.request.output_path, c.words.back() == "-out.voc" ? "-out.voc" : "out.voc");
    EXPECT_EQ(parsed.request.rate_hz, c.rate_hz);
    EXPECT_EQ(parsed.request.bits, c.bits);
    EXPECT_EQ(parsed.request.channels, c.channels);
    EXPECT_EQ(parsed.request.force, c.force);
    EXPECT_EQ(parsed.request.quiet, c.quiet);
  }
}

// 3999 and 48001 lie one step outside the limits that the table of accepted lines uses, which pins
// both ends. The row with -22050 shows that the word after -r is taken as its value, even with a
// leading dash.
TEST(ParseCommandLine, RefusesWhatItCannotDoWithOneLine) {
  struct Case {
    std::vector<std::string> words;
    const char* error;
  };
  const Case cases[] = {
      {{}, "an input and an output file are needed"},
      {{"in.wav"}, "an input and an output file are needed"},
      {{"a", "b", "c"}, "too many files: c"},
      {{"-r", "3999", "a", "b"}, "bad rate '3999' (4000 to 48000 Hz)"},
      {{"-r", "48001", "a", "b"}, "bad rate '48001' (4000 to 48000 Hz)"},
      {{"-r", "22k", "a", "b"}, "bad rate '22k' (4000 to 48000 Hz)"},
      {{"-r", "-22050", "a", "b"}, "bad rate '-22050' (4000 to 48000 Hz)"},
      {{"-b", "12", "a", "b"}, "bad sample width '12' (8 or 16 bits)"},
      {{"-c", "3", "a", "b"}, "bad channel count '3' (1 or 2)"},
      {{"-x", "a", "b"}, "unknown option -x"},
      {{"--loud", "a", "b"}, "unknown option --loud"},
      {{"a", "b", "-r"}, "option -r needs a value"},
      {{"a", "b", "--bits"}, "option --bits needs a value"},
  };
  for (const Case& c : cases) {
    ParsedCommandLine parsed = Parse(c.words);
    EXPECT_EQ(parsed.action, CommandLineAction::kUsageError) << c.error;
    EXPECT_EQ(parsed.error, c.error);
  }
}

// The word -x is a usage error when no help option comes before it, so getting kHelp here shows
// that it no longer counts.
TEST(ParseCommandLine, HelpWinsOverEverythingAfterIt) {
  EXPECT_EQ(Parse({"-h"}).action, CommandLineAction::kHelp);
  EXPECT_EQ(Parse({"--help", "-x"}).action, CommandLineAction::kHelp);
}

}  // namespace
