// The command line rule: which job, which page time, and what is refused.
#include "korvcfg/tool_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Checks ParseToolCommand and PageLengthFromText with tables of typed words and expected results.
// The command table covers letter case, a node switch before or after the command, and the default
// page time of CREATE. The text table pins down that a page time is digits alone, from 0 to 255;
// in a command line, a text outside that rule makes the whole line a usage error.
TEST(ToolCommand, EachCommandLineGivesItsJob) {
  struct Case {
    std::vector<const char*> words;
    ToolJob job;
    uint8_t seconds;
  };
  const Case cases[] = {
      {{}, ToolJob::kShow, 0},
      {{"show"}, ToolJob::kShow, 0},
      {{"SHOW", "-N3"}, ToolJob::kShow, 0},
      {{"-n3"}, ToolJob::kShow, 0},
      {{"time", "45"}, ToolJob::kSetTime, 45},
      {{"Time", "0"}, ToolJob::kSetTime, 0},
      {{"TIME", "255", "-N12"}, ToolJob::kSetTime, 255},
      {{"-N12", "TIME", "7"}, ToolJob::kSetTime, 7},
      {{"create"}, ToolJob::kCreate, kCreatedPageLengthSeconds},
      {{"CREATE", "90"}, ToolJob::kCreate, 90},
      {{"/?"}, ToolJob::kHelp, 0},
      {{"--help"}, ToolJob::kHelp, 0},
      {{"time"}, ToolJob::kUsageError, 0},
      {{"time", "256"}, ToolJob::kUsageError, 0},
      {{"time", "-1"}, ToolJob::kUsageError, 0},
      {{"time", "$1E"}, ToolJob::kUsageError, 0},
      {{"time", "30", "40"}, ToolJob::kUsageError, 0},
      {{"time", "30s"}, ToolJob::kUsageError, 0},
      {{"create", "x"}, ToolJob::kUsageError, 0},
      {{"show", "extra"}, ToolJob::kUsageError, 0},
      {{"set", "30"}, ToolJob::kUsageError, 0},
      {{"showx"}, ToolJob::kUsageError, 0},
      {{"/?", "time"}, ToolJob::kUsageError, 0},
  };
  for (const Case& c : cases) {
    std::string typed;
    for (const char* word : c.words) typed += std::string(word) + " ";
    // The first row has no words: its count is 0 and data() may be null, so the parser must go by
    // the count.
    const ToolCommand command = ParseToolCommand(c.words.data(), static_cast<int>(c.words.size()));
    EXPECT_EQ(command.job, c.job) << typed;
    // Only these two jobs carry a page time; the 0 in the other rows is a filler.
    if (c.job == ToolJob::kSetTime || c.job == ToolJob::kCreate) {
      EXPECT_EQ(command.page_length_seconds, c.seconds) << typed;
    }
  }
}

TEST(ToolCommand, PageTimesAreDecimalSecondsUpTo255) {
  struct Case {
    const char* text;
    bool accepted;
    uint8_t seconds;
  };
  // The last text ends in the letter O, not a zero.
  const Case cases[] = {
      {"0", true, 0},    {"30", true, 30},    {"0030", true, 30}, {"255", true, 255},
      {"256", false, 0}, {"99999", false, 0}, {"", false, 0},     {" 30", false, 0},
      {"30 ", false, 0}, {"+30", false, 0},   {"3O", false, 0},
  };
  for (const Case& c : cases) {
    // No accepted row expects 123, so a call that returns true without storing a value fails.
    uint8_t seconds = 123;
    EXPECT_EQ(PageLengthFromText(c.text, &seconds), c.accepted) << '"' << c.text << '"';
    if (c.accepted) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}
