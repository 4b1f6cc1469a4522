// The survey must say what the players do: each BBS layout is loaded once
// by the players' own LoadBbsConfig and once surveyed, and the verdict,
// the file and the page time must agree.
#include "korvcfg/config_survey.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/bbs_config.h"
#include "core/bbs_path.h"
#include "fixtures/bbs_records.h"
#include "platform/dos_services.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/console_lines.h"
#include "tests/support/fake_machine.h"

namespace {

// The path and the configuration outlive a run in this process, so resetting the fake alone would
// let one case's values reach the next, or the players' values reach the survey.
void CleanMachine() {
  FakeReset();
  ResetBbsPath();
  ResetBbsConfig();
}

// What the players' start-up printed for a verdict (the first line).
std::string FirstLineOf(PlayerStart verdict, uint16_t error) {
  switch (verdict) {
    case PlayerStart::kStarts:
      return "";
    case PlayerStart::kSystemPathInvalid:
      return MarkedLine("System Path Invalid.");
    case PlayerStart::kConfigNotFound:
      return MarkedLine("CONFIG.KOR not found");
    case PlayerStart::kConstantNotFound:
      return MarkedLine("CONSTANT.KOR not found");
    default:
      // The text stops at "at " because the address that follows is not predicted. The result is
      // therefore to be compared as a prefix only.
      return "Runtime error " + std::to_string(error) + " at ";
  }
}

// Each layout is built twice from a clean machine. The first time the players load it and their
// output, errorlevel and page time are noted; the second time the survey runs on it, and its
// record is held against those notes.
TEST(ConfigSurvey, AgreesWithThePlayersOnEveryLayout) {
  struct Case {
    const char* what;
    // A std::function is needed because the layouts capture the shared records and the standard
    // layout by reference.
    std::function<void()> layout;
    PlayerStart verdict;
    const char* config_name;  // the CONFIG file the players read
  };
  const std::string record = MakeConfigRecord(30);
  const std::string constant = MakeConstantRecord();
  // The variable is in lower case while the files lie under /BBS, so the path has to be raised to
  // capitals before it matches the expected names.
  auto standard = [&] {
    FakeSetEnvironment("KOR", "/bbs");
    FakeAddFile("/BBS/CONFIG.KOR", record);
    FakeAddFile("/BBS/CONSTANT.KOR", constant);
    FakeAddDirectory("/LINE");
    FakeSetCurrentDirectory("/LINE");
  };
  // The page times differ from file to file, 30 in the common record and 45, 80, 12 or 5 in the
  // others, so reading the wrong file shows in the page time as well as in the name. Adding a file
  // again after standard() replaces the one that layout made.
  const Case cases[] = {
      {"both files", standard, PlayerStart::kStarts, "/BBS/CONFIG.KOR"},
      {"node file from TASK",
       [&] {
         standard();
         FakeSetEnvironment("TASK", "7");
         FakeAddFile("/BBS/CONFIG.7", MakeConfigRecord(45));
       },
       PlayerStart::kStarts, "/BBS/CONFIG.7"},
      {"node file from -N over TASK",
       [&] {
         standard();
         FakeSetEnvironment("TASK", "7");
         FakeSetArguments({"time", "9", "-n8"});
         FakeAddFile("/BBS/CONFIG.7", MakeConfigRecord(45));
         FakeAddFile("/BBS/CONFIG.8", MakeConfigRecord(80));
       },
       PlayerStart::kStarts, "/BBS/CONFIG.8"},
      {"CONFIG.KOR of the current directory before the system one",
       [&] {
         // The file found here is named without a folder, so the expected name is the bare
         // CONFIG.KOR although the system directory has one too.
         standard();
         FakeAddFile("/LINE/CONFIG.KOR", MakeConfigRecord(12));
       },
       PlayerStart::kStarts, "CONFIG.KOR"},
      {"KOR unset: the current directory",
       [&] {
         FakeAddFile("/HERE/CONFIG.KOR", MakeConfigRecord(5));
         FakeAddFile("/HERE/CONSTANT.KOR", constant);
         FakeSetCurrentDirectory("/HERE");
       },
       PlayerStart::kStarts, "CONFIG.KOR"},
      {"records longer than their size",
       [&] {
         standard();
         FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(30, 0, 7000));
         FakeAddFile("/BBS/CONSTANT.KOR", MakeConstantRecord(513));
       },
       PlayerStart::kStarts, "/BBS/CONFIG.KOR"},
      {"no system directory",
       [&] {
         FakeSetEnvironment("KOR", "/nowhere");
         FakeAddDirectory("/LINE");
         FakeSetCurrentDirectory("/LINE");
       },
       PlayerStart::kSystemPathInvalid, "/NOWHERE/CONFIG.KOR"},
      {"no system directory, CONFIG.KOR here",
       [&] {
         // With CONFIG.KOR found here the bad system directory is not noticed at that step; it
         // shows only when CONSTANT.KOR is looked for, hence a different verdict from the case
         // before.
         FakeSetEnvironment("KOR", "/nowhere");
         FakeAddFile("/LINE/CONFIG.KOR", record);
         FakeSetCurrentDirectory("/LINE");
       },
       PlayerStart::kConstantNotFound, "CONFIG.KOR"},
      {"empty system directory",
       [&] {
         FakeSetEnvironment("KOR", "/bbs");
         FakeAddDirectory("/BBS");
       },
       PlayerStart::kConfigNotFound, "/BBS/CONFIG.KOR"},
      {"no CONSTANT.KOR",
       [&] {
         FakeSetEnvironment("KOR", "/bbs");
         FakeAddFile("/BBS/CONFIG.KOR", record);
       },
       PlayerStart::kConstantNotFound, "/BBS/CONFIG.KOR"},
      {"CONSTANT.KOR of 511 bytes",
       [&] {
         standard();
         FakeAddFile("/BBS/CONSTANT.KOR", MakeConstantRecord(511));
       },
       PlayerStart::kConstantShort, "/BBS/CONFIG.KOR"},
      {"CONFIG.KOR of 6143 bytes",
       [&] {
         standard();
         FakeAddFile("/BBS/CONFIG.KOR", MakeConfigRecord(30, 0, 6143));
       },
       PlayerStart::kConfigShort, "/BBS/CONFIG.KOR"},
      {"CONFIG.KOR that is never let go",
       [&] {
         standard();
         FakeRefuseOpen("/BBS/CONFIG.KOR", kDosAccessDenied);
       },
       PlayerStart::kConfigUnreadable, "/BBS/CONFIG.KOR"},
      {"CONSTANT.KOR a directory",
       [&] {
         FakeSetEnvironment("KOR", "/bbs");
         FakeAddFile("/BBS/CONFIG.KOR", record);
         FakeAddDirectory("/BBS/CONSTANT.KOR");
       },
       PlayerStart::kConstantUnreadable, "/BBS/CONFIG.KOR"},
      {"the node file's search fails (no handle)",
       [&] {
         standard();
         // No TASK and no -N is given, so the node file looked for is that of node 1. A search
         // that fails for want of a handle is not the same as a file not found and must not fall
         // through to CONFIG.KOR.
         FakeFailSearch("/BBS/CONFIG.1", kDosTooManyOpenFiles);
       },
       PlayerStart::kSearchFailed, "/BBS/CONFIG.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CleanMachine();
    c.layout();
    const int players_errorlevel = ErrorlevelOf([] { LoadBbsConfig(); });
    const std::string players_output = FakeConsoleOutput();
    // These values must be copied now, since the second CleanMachine clears the page time, the
    // output and the open counts they come from.
    const uint8_t players_page_length = PageLength();
    const int players_opens = FakeOpenCount(c.config_name);

    CleanMachine();
    c.layout();
    // The survey must return and print nothing even for layouts that end the players: -1 is the
    // result when the program was not ended.
    EXPECT_EQ(ErrorlevelOf([] { SurveyBbsConfig(); }), -1);
    EXPECT_EQ(FakeConsoleOutput(), "");
    EXPECT_EQ(FakeOpenHandles(), 0);
    const ConfigSurveyRecord& survey = ConfigSurvey;
    EXPECT_EQ(survey.verdict, c.verdict);
    EXPECT_EQ(std::string(survey.config_name.bytes), c.config_name);
    if (c.verdict == PlayerStart::kStarts) {
      EXPECT_EQ(players_errorlevel, -1);
      EXPECT_EQ(survey.page_length_seconds, players_page_length);
      // The players report no file name, so an open of the expected name is the evidence that they
      // read the same file as the survey.
      EXPECT_GT(players_opens, 0);
    } else {
      EXPECT_NE(players_errorlevel, -1);
      const std::string first = FirstLineOf(c.verdict, PlayerStartError(survey));
      // Only the beginning is compared, since the players may print more after it, such as the
      // address of a runtime error.
      EXPECT_EQ(players_output.compare(0, first.size(), first), 0)
          << "players printed: " << players_output;
    }
  }
}

// PlayerStartFor is tested on facts alone, without a disk, so that faults can be combined and the
// order in which they are judged can be seen.
TEST(ConfigSurvey, FollowsThePlayersOrderOfTests) {
  struct Case {
    const char* what;
    ConfigFacts facts;
    PlayerStart verdict;
  };
  // The values are given by position. 512 and 6144 are the exact sizes of the CONSTANT and CONFIG
  // records, the smallest that pass.
  const ConfigFacts whole = {true, true, 0, true, 0, 0, 512, 0, 6144};
  // Works on a copy, so each case departs from a whole installation only by what its lambda
  // changes.
  auto with = [&](auto change) {
    ConfigFacts facts = whole;
    change(facts);
    return facts;
  };
  // The search error decides what a missing file means: 3 says the directory is not there, 2 and
  // 18 that the file is not, and the other codes used, 4 and 8, that the search itself failed.
  // When both records are short, CONSTANT is blamed, because it is read first. The size 70000
  // needs more than 16 bits: cut to them it would be 4464, and a long file would be called short.
  const Case cases[] = {
      {"all there", whole, PlayerStart::kStarts},
      {"path too long", with([](ConfigFacts& f) { f.system_path_usable = false; }),
       PlayerStart::kSystemPathInvalid},
      {"CONFIG missing, directory missing",
       with([](ConfigFacts& f) { f.config_found = false, f.config_search_error = 3; }),
       PlayerStart::kSystemPathInvalid},
      {"CONFIG missing",
       with([](ConfigFacts& f) { f.config_found = false, f.config_search_error = 18; }),
       PlayerStart::kConfigNotFound},
      {"CONFIG missing wins over CONSTANT missing", with([](ConfigFacts& f) {
         f.config_found = false, f.config_search_error = 2, f.constant_found = false;
       }),
       PlayerStart::kConfigNotFound},
      {"CONFIG search failed",
       with([](ConfigFacts& f) { f.config_found = false, f.config_search_error = 8; }),
       PlayerStart::kSearchFailed},
      {"CONSTANT missing",
       with([](ConfigFacts& f) { f.constant_found = false, f.constant_search_error = 2; }),
       PlayerStart::kConstantNotFound},
      {"CONSTANT search failed",
       with([](ConfigFacts& f) { f.constant_found = false, f.constant_search_error = 4; }),
       PlayerStart::kSearchFailed},
      {"CONSTANT read before CONFIG",
       with([](ConfigFacts& f) { f.constant_bytes = 10, f.config_bytes = 10; }),
       PlayerStart::kConstantShort},
      {"CONSTANT unreadable", with([](ConfigFacts& f) { f.constant_open_error = 5; }),
       PlayerStart::kConstantUnreadable},
      {"CONFIG unreadable", with([](ConfigFacts& f) { f.config_open_error = 5; }),
       PlayerStart::kConfigUnreadable},
      {"CONFIG short", with([](ConfigFacts& f) { f.config_bytes = 6143; }),
       PlayerStart::kConfigShort},
      {"CONFIG long", with([](ConfigFacts& f) { f.config_bytes = 70000; }), PlayerStart::kStarts},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayerStartFor(c.facts), c.verdict) << c.what;
}

}  // namespace
