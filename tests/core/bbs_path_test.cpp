/*
 * Checks how the system directory, the node number and the per-node file names are worked out from
 * KOR, TASK, the command line and the current directory. The first three tests pass plain text to
 * ExpandSystemPath and NodeFromText. The BbsPathTest ones script a fake machine, call the
 * resolving functions and compare globals such as SystemPath and NodeNumber or an output text.
 * Loops that script the machine anew for a case call FakeReset first, so no setting carries over.
 */
#include "core/bbs_path.h"

#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "tests/core/core_test_fixture.h"

TEST(ExpandSystemPath, MakesAnAbsoluteUpperCaseDirectoryEndingInSlash) {
  struct Case {
    const char* kor;
    const char* current_directory;
    const char* path;
  };
  const Case cases[] = {
      {"/srv/bbs", "/", "/SRV/BBS/"},
      {"/srv/bbs/", "/", "/SRV/BBS/"},
      {"/srv/bbs   ", "/", "/SRV/BBS/"},   // trailing spaces go
      {"/srv/bbs\t", "/", "/SRV/BBS\t/"},  // other characters stay
      {"", "/home/bbs", "/HOME/BBS/"},     // empty: the current directory
      {"", "/", "/"},                      // ... at the root
      {"    ", "/line", "/LINE/"},         // only spaces: the same
      {"bbs", "/line", "/LINE/BBS/"},      // relative to the current directory
      {"bbs", "/", "/BBS/"},
      {"./bbs/.", "/line", "/LINE/BBS/"},
      {"../bbs2", "/line/bbs", "/LINE/BBS2/"},
      {"/bbs/../bbs2", "/", "/BBS2/"},
      {"/bbs/..", "/", "/"},
      {"/../../bbs", "/", "/BBS/"},  // never above the root
      {"..", "/", "/"},
      {"//srv//bbs", "/", "/SRV/BBS/"},
      {"/Bbs-\xE4.1", "/", "/BBS-\xE4.1/"},  // only a to z change case
      {"/...", "/", "/.../"},                // only "." and ".." are special
  };
  for (const Case& c : cases) {
    ShortText path;
    ExpandSystemPath(c.kor, c.current_directory, &path);
    EXPECT_TRUE(TextEquals(&path, c.path))
        << '"' << c.kor << "\" in " << c.current_directory << " gave " << path.bytes;
  }
}

TEST(ExpandSystemPath, APathWithoutRoomForTheBbsFileNamesIsInvalid) {
  // The longest valid path leaves 12 characters (CONSTANT.KOR) of the 255.
  std::string longest = "/" + std::string(241, 'A') + "/";  // 243 characters
  // 244 characters: with the 12 of CONSTANT.KOR that makes 256, one more than the limit.
  std::string too_long = "/" + std::string(242, 'A') + "/";
  // 255 characters, the full length, so a directory that just fits and one that was cut look
  // alike; a path that depends on it comes out empty.
  std::string deep_directory = "/" + std::string(254, 'W');  // may have been cut
  struct Case {
    std::string kor;
    std::string current_directory;
    std::string path;
  };
  // An empty expected path means invalid. Without its slash the 242-character text grows to the
  // allowed 243, but the 243-character one grows to 244 and is refused. In the last case the cut
  // removes "/../b" before the dots are resolved; the other order would give /B/.
  const std::vector<Case> cases = {
      {longest, "/", longest},
      {longest.substr(0, 242), "/", longest},  // the "/" still fits
      {too_long, "/", ""},
      {too_long.substr(0, 243), "/", ""},
      {std::string(255, 'b'), "/", ""},
      {"/bbs", deep_directory, "/BBS/"},  // absolute: the directory is not used
      {"bbs", deep_directory, ""},
      {"", deep_directory, ""},
      {"/" + std::string(300, 'a') + "/../b", "/", ""},  // cut at 255 first
  };
  for (const Case& c : cases) {
    ShortText path;
    ExpandSystemPath(c.kor.c_str(), c.current_directory.c_str(), &path);
    EXPECT_EQ(std::string(path.bytes, path.length), c.path) << c.kor.size();
  }
}

TEST(NodeFromText, KeepsOneTo250AndClampsTheRest) {
  struct Case {
    const char* text;
    uint8_t node;
  };
  // Clamping has to work on the full number, not on its low byte: 300 would otherwise wrap to 44
  // and 256 to 0. Text that is no number gives 1, and so does 99999999999, which does not fit 32
  // bits. A leading space is accepted, a trailing one spoils the number.
  const Case cases[] = {
      {"1", 1},     {"7", 7},     {" 7", 7},        {"7 ", 1},          {"$0A", 10}, {"250", 250},
      {"251", 250}, {"255", 250}, {"256", 250},     {"300", 250},       {"0", 1},    {"-1", 1},
      {"-300", 1},  {"x", 1},     {"$FFFFFFFF", 1}, {"99999999999", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(NodeFromText(c.text), c.node) << '"' << c.text << '"';
}

using BbsPathTest = FakeMachineTest;

TEST_F(BbsPathTest, TheSwitchOverridesTask) {
  struct Case {
    const char* task;  // nullptr: not set
    std::vector<std::string> arguments;
    uint8_t node;
  };
  // With two -N switches the first one counts, so -N3 -N4 gives 3.
  const std::vector<Case> cases = {
      {nullptr, {}, 1},
      {"5", {}, 5},
      {"5", {"-N7"}, 7},
      {"5", {"-n7"}, 7},
      {"5", {"-Nx"}, 1},  // a bad switch value wins over a good TASK
      {"5", {"-N"}, 5},   // an empty switch value changes nothing
      {"", {"PAGE.VOC", "-N3", "-N4"}, 3},
      {"5", {"X-N3"}, 5},  // the switch must start the argument
      {"300", {}, 250},
      {"-1", {}, 1},
  };
  for (const Case& c : cases) {
    FakeReset();
    if (c.task != nullptr) FakeSetEnvironment("TASK", c.task);
    FakeSetArguments(c.arguments);
    // No case expects 99, so a call that leaves NodeNumber alone fails.
    NodeNumber = 99;
    ResolveNodeNumber();
    EXPECT_EQ(NodeNumber, c.node) << (c.task ? c.task : "(unset)");
  }
}

// The prefix matches in either letter case and need not begin with a dash; what follows it keeps
// its case. The first match wins, so -nAbC hides -N5. A search without a match must empty value,
// which still holds AbC at that point.
TEST_F(BbsPathTest, FindSwitchValueAnswersTheArgumentAsTyped) {
  FakeSetArguments({"page.voc", "-nAbC", "-N5"});
  ShortText value;
  FindSwitchValue("-N", &value);
  EXPECT_TRUE(TextEquals(&value, "AbC"));
  FindSwitchValue("-Q", &value);
  EXPECT_TRUE(TextEquals(&value, ""));
  FindSwitchValue("PAGE", &value);
  EXPECT_TRUE(TextEquals(&value, ".voc"));
}

TEST_F(BbsPathTest, ResolveSystemPathReadsKorOrTheCurrentDirectory) {
  FakeSetCurrentDirectory("/home/sysop");
  ResolveSystemPath();
  EXPECT_TRUE(TextEquals(&SystemPath, "/HOME/SYSOP/"));
  FakeSetEnvironment("KOR", "bbs/");
  ResolveSystemPath();
  EXPECT_TRUE(TextEquals(&SystemPath, "/HOME/SYSOP/BBS/"));
}

TEST_F(BbsPathTest, FileExistsLeavesTheSearchError) {
  FakeAddFile("/BBS/CONFIG.KOR", "x", kDosAttrReadOnly | kDosAttrHidden);
  FakeAddDirectory("/BBS/SUB");
  struct Case {
    const char* name;
    bool exists;
    uint16_t error;
  };
  // 18 means that the directory exists but holds no such name, 3 that the path leading to the name
  // does not exist, as when a file stands in a directory's place.
  const Case cases[] = {
      {"/BBS/CONFIG.KOR", true, 0},  // hidden and read-only count
      {"/BBS/SUB", true, 0},         // so does a directory
      {"/BBS/CONSTANT.KOR", false, 18},
      {"/NOWHERE/CONFIG.KOR", false, 3},
      {"/BBS/CONFIG.KOR/X", false, 3},
  };
  for (const Case& c : cases) {
    // No case expects 0xFFFF, so a successful search must be seen to store 0.
    LastSearchError = 0xFFFF;
    EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
    EXPECT_EQ(LastSearchError, c.error) << c.name;
  }
}

TEST_F(BbsPathTest, NodeFileNameTakesTheFirstOfThree) {
  struct Case {
    bool node_file, local_kor, system_kor;
    const char* name;
  };
  const Case cases[] = {
      {true, true, true, "/BBS/CONFIG.12"},
      {false, true, true, "CONFIG.KOR"},  // relative, before the system directory's
      {false, false, true, "/BBS/CONFIG.KOR"},
      {false, false, false, "/BBS/CONFIG.KOR"},  // untested: the caller tests it
  };
  for (const Case& c : cases) {
    FakeReset();
    FakeAddDirectory("/BBS");
    FakeSetCurrentDirectory("/LINE");
    if (c.node_file) FakeAddFile("/BBS/CONFIG.12", "");
    if (c.local_kor) FakeAddFile("/LINE/CONFIG.KOR", "");
    if (c.system_kor) FakeAddFile("/BBS/CONFIG.KOR", "");
    // Set directly, so the test does not depend on KOR or TASK. Node 12 becomes the extension in
    // CONFIG.12.
    TextAssign(&SystemPath, "/BBS/");
    NodeNumber = 12;
    ShortText name;
    NodeFileName("CONFIG", &name);
    EXPECT_TRUE(TextEquals(&name, c.name)) << c.name << " wanted, got " << name.bytes;
  }
}
