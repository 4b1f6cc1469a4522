// INSTALL on the in-memory platform (POSIX path syntax): which folders it
// takes, the levels it makes, each file by its rule, and what a full disk,
// a read-only old copy or a folder in the way leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/install_folder.h"
#include "install/installer.h"
#include "platform/dos_services.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/console_lines.h"

namespace {

// Each case gives the verdict and the full path together, because the path is filled in for
// refusals too: a bad name ends it at the level at fault, so /NUL.DIR/SUB gives /NUL.DIR and /A
// B/C gives /A B.
TEST(InstallFolder, TakesAFolderInAnySpellingAndRefusesTheRootAndTheCurrentOne) {
  struct Case {
    const char* given;
    const char* current;
    FolderVerdict verdict;
    const char* full;
  };
  // The names follow the 8.3 rule, with trailing dots dropped, and a device name is refused even
  // with an extension, while CONSOLE, which only begins like one, is taken. The last two cases
  // mark the length limit: six levels of 9 characters make 54, so /GGGG reaches 59 and is taken,
  // and /GGGGG reaches 60 and is too long.
  const Case cases[] = {
      {"/KORVAN", "/UNPACK", FolderVerdict::kTaken, "/KORVAN"},
      {"/korvan/", "/UNPACK", FolderVerdict::kTaken, "/KORVAN"},
      {"/NEW/SUB", "/UNPACK", FolderVerdict::kTaken, "/NEW/SUB"},
      {"SUB", "/UNPACK", FolderVerdict::kTaken, "/UNPACK/SUB"},
      {"../KORVAN ", "/UNPACK", FolderVerdict::kTaken, "/KORVAN"},
      {".", "/UNPACK", FolderVerdict::kCurrent, "/UNPACK"},
      {"/UNPACK/", "/UNPACK", FolderVerdict::kCurrent, "/UNPACK"},
      {"../unpack/.", "/UNPACK", FolderVerdict::kCurrent, "/UNPACK"},
      {"/", "/UNPACK", FolderVerdict::kRoot, "/"},
      {"..", "/UNPACK", FolderVerdict::kRoot, "/"},
      {".", "/", FolderVerdict::kRoot, "/"},
      {"/UNPACK/SUB", "/UNPACK", FolderVerdict::kTaken, "/UNPACK/SUB"},
      {"/UNPACKED", "/UNPACK", FolderVerdict::kTaken, "/UNPACKED"},
      {"/UNPACK.", "/UNPACK", FolderVerdict::kCurrent, "/UNPACK"},
      {"/KORVAN./SUB.", "/UNPACK", FolderVerdict::kTaken, "/KORVAN/SUB"},
      {"/PAGER.V2/SUB", "/", FolderVerdict::kTaken, "/PAGER.V2/SUB"},
      {"/KORVAN/CON", "/", FolderVerdict::kBadName, "/KORVAN/CON"},
      {"/NUL.DIR/SUB", "/", FolderVerdict::kBadName, "/NUL.DIR"},
      {"/lpt1", "/", FolderVerdict::kBadName, "/LPT1"},
      {"/CONSOLE", "/", FolderVerdict::kTaken, "/CONSOLE"},
      {"/K*", "/", FolderVerdict::kBadName, "/K*"},
      {"/KORVANPLAYERS", "/", FolderVerdict::kBadName, "/KORVANPLAYERS"},
      {"/KORVAN.PLAY", "/", FolderVerdict::kBadName, "/KORVAN.PLAY"},
      {"/A..B", "/", FolderVerdict::kBadName, "/A..B"},
      {"/A B/C", "/", FolderVerdict::kBadName, "/A B"},
      {"/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGG", "/", FolderVerdict::kTaken,
       "/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGG"},
      {"/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGG", "/", FolderVerdict::kTooLong,
       "/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGG"},
  };
  for (const Case& c : cases) {
    char full[256];
    EXPECT_EQ(JudgeInstallFolder(c.given, c.current, full, sizeof full), c.verdict) << c.given;
    EXPECT_STREQ(full, c.full) << c.given;
  }
  // The path needs 15 characters and a terminator, so 8 bytes can't hold it. The result must then
  // be an empty string and not a shortened path, which would name another folder.
  char small[8];
  EXPECT_EQ(JudgeInstallFolder("/KORVAN/PLAYERS", "/", small, sizeof small),
            FolderVerdict::kNoPath);
  EXPECT_STREQ(small, "");
}

// Levels count from 1, and each length is that of the path down to that level: /A/BC/DEF gives 2
// for /A, 5 for /A/BC and 9 for the whole.
TEST(InstallFolder, EachLevelEndsAtItsSeparator) {
  struct Case {
    const char* full;
    std::vector<uint16_t> lengths;
  };
  const Case cases[] = {
      {"/KORVAN", {7}},
      {"/NEW/SUB", {4, 8}},
      {"/A/BC/DEF", {2, 5, 9}},
      {"/", {}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> lengths;
    // A length of 0 means there are no more levels and ends the loop. The root gives 0 at once, so
    // its list stays empty.
    for (uint16_t n = 1; LevelLength(c.full, n) != 0; ++n)
      lengths.push_back(LevelLength(c.full, n));
    EXPECT_EQ(lengths, c.lengths) << c.full;
  }
}

// The release unpacked in /UNPACK, each file of distinct bytes, longer than
// the copy's 2 KB chunks.
std::string Release(const std::string& name) {
  // PAGE.VOC has 8 letters and so gets 5000 + 8 * 97 = 5776 bytes, which take two full chunks and
  // a partial one to copy.
  std::string bytes(5000 + name.size() * 97, '\0');
  // Names of equal length give equal sizes, so it is the letters mixed into the bytes that tell
  // such files apart.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(name[i % name.size()] + i);
  return bytes;
}

// Each test runs the installer on a fake disk with the archive unpacked in /UNPACK, then reads the
// errorlevel, the console text and the files left behind.
class InstallTest : public ::testing::Test {
 protected:
  // Tests that loop over cases call this again by hand, because the framework runs it once per
  // test and not once per case.
  void SetUp() override {
    FakeReset();
    FakeAddDirectory("/UNPACK");
    FakeAddFile("/UNPACK/INSTALL.EXE", Release("INSTALL.EXE"));
    // The archive is filled from the installer's own table, so a file added there appears here
    // without a change. INSTALL.EXE is not in that table and is added on its own above.
    for (uint16_t n = 0; n < kInstallFileCount; ++n) {
      FakeAddFile(std::string("/UNPACK/") + kInstallFiles[n].name, Release(kInstallFiles[n].name));
    }
    FakeSetCurrentDirectory("/UNPACK");
  }

  // INSTALL with these words; its errorlevel.
  int Run(const std::vector<std::string>& words) {
    FakeSetArguments(words);
    try {
      // The fake ends a program by throwing, and the exception carries the errorlevel. The -1
      // below therefore means that InstallMain returned without ending the program.
      InstallMain();
    } catch (const FakeProgramEnded& ended) {
      return ended.errorlevel;
    }
    return -1;
  }

  // Finds the text anywhere in the output. Two lines joined in one call must also follow each
  // other directly, which two separate calls would not show.
  static bool Holds(const std::string& text) {
    return FakeConsoleOutput().find(text) != std::string::npos;
  }

  static std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : FakeEntryNames()) {
      // The slash is part of the comparison, so /NEW does not match entries of /NEWER. What lies
      // deeper keeps the rest of its path and would show up as an extra name.
      if (name.compare(0, folder.size() + 1, folder + "/") == 0)
        found.push_back(name.substr(folder.size() + 1));
    }
    return found;
  }
};

// This list is written out by hand and not taken from kInstallFiles, so a file added to or dropped
// from the installer's table fails the tests that compare with it. The order matters, since the
// lists are compared element by element.
const std::vector<std::string> kInstalled = {
    "CT-VOICE.DRV", "KORCPLAY.EXE", "KORFMDRV.COM", "KORVAN.DOC", "KORVCFG.EXE",
    "KORVCONV.EXE", "KORVPLAY.EXE", "PAGE.BAT",     "PAGE.CMF",   "PAGE.VOC"};

// Neither /NEW nor /NEW/SUB exists beforehand, so both levels have to be made, and the trailing
// slash must not show in the closing messages.
TEST_F(InstallTest, ANewFolderTwoLevelsDeepGetsEveryFileWhole) {
  EXPECT_EQ(Run({"/NEW/SUB/"}), kInstallErrorlevelDone) << FakeConsoleOutput();
  EXPECT_EQ(Entries("/NEW/SUB"), kInstalled);
  for (const std::string& name : kInstalled)
    EXPECT_EQ(FakeFileBytes("/NEW/SUB/" + name), Release(name)) << name;
  EXPECT_TRUE(Holds(PlainLine("The Korvan page players are in /NEW/SUB.")));
  EXPECT_TRUE(
      Holds(PlainLine("    /NEW/SUB/KORFMDRV") + PlainLine("    SET PATH=%PATH%;/NEW/SUB")));
  // A handle still open here would mean that some path through the copy forgets to close its
  // source or its target.
  EXPECT_EQ(FakeOpenHandles(), 0);
}

TEST_F(InstallTest, TheSysopsFilesStayAndTheProgramsAreReplaced) {
  FakeAddDirectory("/BBS");
  // The old file's 797 bytes differ from the archive's 5776 in size and content, so an overwrite
  // can't go unnoticed.
  FakeAddFile("/BBS/PAGE.VOC", std::string(797, 'v'));
  FakeAddFile("/BBS/PAGE.BAT", "@ECHO OFF\r\nREM the BBS's own\r\n");
  // This name is not among the files INSTALL copies, so it must stay as it was and needs no
  // message.
  FakeAddFile("/BBS/FILE_ID.DIZ", "the BBS's own file area text");
  FakeAddFile("/BBS/KORVPLAY.EXE", "an old player");
  EXPECT_EQ(Run({"/BBS"}), kInstallErrorlevelDone) << FakeConsoleOutput();
  EXPECT_EQ(FakeFileBytes("/BBS/PAGE.VOC"), std::string(797, 'v'));
  EXPECT_EQ(FakeFileBytes("/BBS/PAGE.BAT"), "@ECHO OFF\r\nREM the BBS's own\r\n");
  EXPECT_EQ(FakeFileBytes("/BBS/FILE_ID.DIZ"), "the BBS's own file area text");
  EXPECT_EQ(FakeFileBytes("/BBS/KORVPLAY.EXE"), Release("KORVPLAY.EXE"));
  EXPECT_EQ(FakeFileBytes("/BBS/PAGE.CMF"), Release("PAGE.CMF"));
  // The two messages are joined, so they must come in this order with nothing between them.
  EXPECT_TRUE(Holds(
      PlainLine("Kept the PAGE.VOC that was there; the archive's own stays in this folder.") +
      PlainLine("Kept the PAGE.BAT that was there; the archive's own stays in this folder.")));
  // PAGE.CMF was not there before, so it is installed like any other file and no line may claim
  // that an old one was kept.
  EXPECT_FALSE(Holds("Kept the PAGE.CMF"));
  EXPECT_FALSE(FakeFileExists("/BBS/INSTALL.$$$"));
}

TEST_F(InstallTest, AFullDiskNamesEachShortFileKeepsTheOldCopiesAndEndsWith1) {
  FakeAddDirectory("/KORVAN");
  FakeAddFile("/KORVAN/KORVCFG.EXE", "the old KORVCFG");
  FakeAddFile("/KORVAN/KORVAN.DOC", "the old manual");
  // Room for the first file and 100 bytes more (the fake gives no room
  // back when the short copy is deleted: every later copy comes out empty).
  const int64_t room = static_cast<int64_t>(Release("KORVPLAY.EXE").size()) + 100;
  // KORVPLAY.EXE has 12 letters and takes 5000 + 12 * 97 = 6164 bytes, so the room is 6264. The
  // next file is as long but finds only 100 bytes, which gives the "100 of 6164" in the message.
  FakeSetDiskFreeBytes(room);
  EXPECT_EQ(Run({"/KORVAN"}), kInstallErrorlevelFailed);
  EXPECT_EQ(FakeFileBytes("/KORVAN/KORVPLAY.EXE"), Release("KORVPLAY.EXE"));  // the first fitted
  // The old copies survive because a new file is first written whole to INSTALL.$$$; the old one
  // is given up only after that has worked.
  EXPECT_EQ(FakeFileBytes("/KORVAN/KORVCFG.EXE"), "the old KORVCFG");
  EXPECT_EQ(FakeFileBytes("/KORVAN/KORVAN.DOC"), "the old manual");
  EXPECT_FALSE(FakeFileExists("/KORVAN/KORCPLAY.EXE"));
  EXPECT_FALSE(FakeFileExists("/KORVAN/INSTALL.$$$"));
  const std::string size = std::to_string(Release("KORCPLAY.EXE").size());
  EXPECT_TRUE(Holds(PlainLine("INSTALL: KORCPLAY.EXE not installed: the disk is full (100 of " +
                              size + " bytes).")))
      << FakeConsoleOutput();
  // Ten files less the one that fitted leaves nine. The files that had no old copy count as well.
  EXPECT_TRUE(Holds(PlainLine("INSTALL failed: 9 files are not installed (see above).") +
                    PlainLine("Free some room on the disk and run INSTALL again.")))
      << FakeConsoleOutput();
  EXPECT_FALSE(Holds("The Korvan page players are in"));
}

TEST_F(InstallTest, EachFailureOfOneFileIsNamedAndLeavesNoTemporaryFile) {
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so each case spells out its
    // paths.
    void (*inject)();
    const char* line;
    std::string left;  // what /KORVAN/KORVPLAY.EXE holds after
  };
  // Two cases end in DOS error 5 but need different words: the first old copy has the read-only
  // attribute, the second does not and simply can't be deleted. The write fault sits on
  // INSTALL.$$$, through which every file passes, yet only the first file may be reported as
  // failed.
  const Case cases[] = {
      {"an old copy that is read-only",
       [] { FakeAddFile("/KORVAN/KORVPLAY.EXE", "old", kDosAttrReadOnly); },
       "INSTALL: KORVPLAY.EXE not replaced: the old one is read-only (DOS error 5).", "old"},
      {"an old copy, not read-only, that DOS will not delete",
       [] {
         FakeAddFile("/KORVAN/KORVPLAY.EXE", "old");
         FakeFailDelete("/KORVAN/KORVPLAY.EXE", kDosAccessDenied);
       },
       "INSTALL: KORVPLAY.EXE not replaced: the old one stays (DOS error 5).", "old"},
      {"a folder of its name", [] { FakeAddDirectory("/KORVAN/KORVPLAY.EXE"); },
       "INSTALL: KORVPLAY.EXE not installed: a folder of that name is in the way.", ""},
      {"a write that fails", [] { FakeFailWrite("/KORVAN/INSTALL.$$$", 162); },
       "INSTALL: KORVPLAY.EXE not installed: writing it failed (DOS error 162).", ""},
      {"the archive's copy unreadable", [] { FakeFailRead("/UNPACK/KORVPLAY.EXE", 162); },
       "INSTALL: KORVPLAY.EXE not installed: it cannot be read here (DOS error 162).", ""},
  };
  for (const Case& c : cases) {
    // Without a fresh disk, the files installed by one case would be the old copies of the next.
    SetUp();
    FakeAddDirectory("/KORVAN");
    c.inject();
    EXPECT_EQ(Run({"/KORVAN"}), kInstallErrorlevelFailed) << c.what;
    EXPECT_TRUE(Holds(PlainLine(c.line))) << c.what << "\n" << FakeConsoleOutput();
    // An empty left means the bytes are not compared, since in those cases no old file was there
    // to keep.
    if (!c.left.empty()) {
      EXPECT_EQ(FakeFileBytes("/KORVAN/KORVPLAY.EXE"), c.left) << c.what;
    }
    // the failure is KORVPLAY.EXE's alone
    EXPECT_TRUE(Holds(PlainLine("INSTALL failed: 1 file is not installed (see above)."))) << c.what;
    // KORCPLAY.EXE comes after the failed file, so finding it whole shows that the run went on.
    EXPECT_EQ(FakeFileBytes("/KORVAN/KORCPLAY.EXE"), Release("KORCPLAY.EXE")) << c.what;
    EXPECT_FALSE(FakeFileExists("/KORVAN/INSTALL.$$$")) << c.what;
    EXPECT_EQ(FakeOpenHandles(), 0) << c.what;
  }
}

// The old copy has to be deleted before the rename, so when the rename fails INSTALL.$$$ is the
// only copy left. It must be kept, and the run must stop, since the next file would be written
// over it.
TEST_F(InstallTest, ARenameThatFailsAfterTheOldCopyIsGoneStopsWithTheNewOneKept) {
  FakeAddDirectory("/KORVAN");
  FakeAddFile("/KORVAN/KORVPLAY.EXE", "the old player");
  FakeFailRename("/KORVAN/INSTALL.$$$", kDosAccessDenied);
  EXPECT_EQ(Run({"/KORVAN"}), kInstallErrorlevelFailed);
  EXPECT_EQ(FakeFileBytes("/KORVAN/INSTALL.$$$"), Release("KORVPLAY.EXE"));
  EXPECT_FALSE(FakeFileExists("/KORVAN/KORVPLAY.EXE"));
  EXPECT_FALSE(FakeFileExists("/KORVAN/KORCPLAY.EXE"));  // never tried: it would go to INSTALL.$$$
  // The whole output is compared, so a further line, such as a count of failed files, would fail
  // the test.
  EXPECT_EQ(
      FakeConsoleOutput(),
      PlainLine("INSTALL: KORVPLAY.EXE is now INSTALL.$$$: its rename failed (DOS error 5).") +
          PlainLine(
              "INSTALL stopped: rename INSTALL.$$$ to KORVPLAY.EXE, then run INSTALL again."));
}

// Every file goes in through INSTALL.$$$: where that cannot be made, or a
// folder has its name, INSTALL names the first file and stops.
TEST_F(InstallTest, WithoutItsTemporaryFileItStopsAtTheFirstFile) {
  struct Case {
    const char* what;
    void (*inject)();
    const char* line;
  };
  const Case cases[] = {
      {"a folder named INSTALL.$$$", [] { FakeAddDirectory("/KORVAN/INSTALL.$$$"); },
       "INSTALL: KORVPLAY.EXE not installed: a folder INSTALL.$$$ is in the way."},
      {"INSTALL.$$$ refused", [] { FakeFailCreate("/KORVAN/INSTALL.$$$", kDosAccessDenied); },
       "INSTALL: KORVPLAY.EXE not installed: INSTALL.$$$ cannot be made (DOS error 5)."},
  };
  for (const Case& c : cases) {
    SetUp();
    FakeAddDirectory("/KORVAN");
    c.inject();
    EXPECT_EQ(Run({"/KORVAN"}), kInstallErrorlevelFailed) << c.what;
    // An exact match shows that only the first file was named: the same trouble would meet each of
    // the others and repeat the message ten times.
    EXPECT_EQ(
        FakeConsoleOutput(),
        PlainLine(c.line) + PlainLine("INSTALL stopped: every file goes in as INSTALL.$$$ first."))
        << c.what;
    EXPECT_FALSE(FakeFileExists("/KORVAN/KORCPLAY.EXE")) << c.what;
    EXPECT_EQ(FakeOpenHandles(), 0) << c.what;
  }
}

// A folder by another name is told by a file made there showing in the
// current folder: an INSTALL.$$$ left here by an earlier run goes first,
// so it is not taken for one.
TEST_F(InstallTest, AnInstallTempLeftInTheArchivesFolderIsNoAliasOfIt) {
  FakeAddFile("/UNPACK/INSTALL.$$$", "left by an earlier run");
  EXPECT_EQ(Run({"/KORVAN"}), kInstallErrorlevelDone) << FakeConsoleOutput();
  // The left file must not make INSTALL take /KORVAN for the current folder under another name and
  // refuse it.
  EXPECT_EQ(Entries("/KORVAN"), kInstalled);
  EXPECT_FALSE(FakeFileExists("/UNPACK/INSTALL.$$$"));
}

// Every refusal has to come before the first change to the disk. For /BBS/CON this means the whole
// path is judged before any level is made, since /BBS, a good name that does not exist yet, must
// not appear.
TEST_F(InstallTest, RefusalsChangeNothing) {
  struct Case {
    std::vector<std::string> words;
    int errorlevel;
    const char* line;
  };
  const Case cases[] = {
      {{}, kInstallErrorlevelUsage, "Usage: INSTALL folder      for example: INSTALL C:\\KORVAN"},
      {{"/A", "/B"},
       kInstallErrorlevelUsage,
       "Usage: INSTALL folder      for example: INSTALL C:\\KORVAN"},
      {{"."},
       kInstallErrorlevelFailed,
       "INSTALL: /UNPACK is the current folder, where the archive was unpacked."},
      {{"/"},
       kInstallErrorlevelFailed,
       "INSTALL: / is the root of a drive; the players want a folder of"},
      {{"/PAGE.VOC/SUB"}, kInstallErrorlevelFailed, "INSTALL: /PAGE.VOC is a file, not a folder."},
      {{"/BBS/CON"}, kInstallErrorlevelFailed, "INSTALL: /BBS/CON is not a DOS folder name."},
  };
  for (const Case& c : cases) {
    SetUp();
    FakeAddFile("/PAGE.VOC", "a file where a folder would go");
    // The list is taken after the case's own setup, so a difference afterwards can come only from
    // the run. It holds names and not contents.
    const std::vector<std::string> before = FakeEntryNames();
    EXPECT_EQ(Run(c.words), c.errorlevel) << c.line;
    EXPECT_TRUE(Holds(PlainLine(c.line))) << FakeConsoleOutput();
    EXPECT_EQ(FakeEntryNames(), before) << c.line;
  }
}

TEST_F(InstallTest, EveryLineFitsTheScreenWhateverTheFolder) {
  // Six levels of 9 characters and a slash make 55, so with TEST the path has 59 characters, the
  // longest that is taken, and with LONGER it has 61 and is too long.
  const std::string deep = "/UNPACKED/ARCHIVES/KORVAN10/FROM-THE/BBS-FILE/AREA-NO7/";
  FakeAddDirectory(deep + "TEST");
  FakeSetCurrentDirectory(deep + "TEST");
  FakeAddFile(deep + "TEST/INSTALL.EXE", Release("INSTALL.EXE"));
  for (uint16_t n = 0; n < kInstallFileCount; ++n) {
    FakeAddFile(deep + "TEST/" + kInstallFiles[n].name, Release(kInstallFiles[n].name));
  }
  const std::vector<std::vector<std::string>> commands = {
      {"."}, {deep + "X"}, {deep + "TEST/PAGE.VOC/SUB"}, {deep + "CON"}, {deep + "LONGER"}};
  // The disk is not reset between these runs, and the output of all of them is gathered for the
  // one check of line lengths below. The errorlevels are left to other tests.
  for (const std::vector<std::string>& words : commands) {
    Run(words);
  }
  // The folder's 59 characters and the sentence around them would not fit on one line, so the path
  // moves to an indented line of its own.
  EXPECT_TRUE(Holds(PlainLine("INSTALL:") + PlainLine("    " + deep + "TEST") +
                    PlainLine("is the current folder, where the archive was unpacked.")))
      << FakeConsoleOutput();
  EXPECT_TRUE(Holds(PlainLine("The Korvan page players are in") + PlainLine("    " + deep + "X.")));
  const std::string output = FakeConsoleOutput();
  size_t start = 0;
  // The length leaves out the CR LF. The limit is 79 and not 80 because a character in the last
  // column already moves the cursor to the next line, and the CR LF would then add an empty one.
  for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_LE(end - start, 79u) << output.substr(start, end - start);
  }
}

TEST_F(InstallTest, OutsideTheUnpackedArchiveItRefuses) {
  FakeSetCurrentDirectory("/");
  // INSTALL.EXE is put here so that the test gets past the check for it and reaches the one for
  // the files to be copied.
  FakeAddFile("/INSTALL.EXE", Release("INSTALL.EXE"));
  const std::vector<std::string> before = FakeEntryNames();
  EXPECT_EQ(Run({"/KORVAN"}), kInstallErrorlevelFailed);
  EXPECT_TRUE(Holds(PlainLine("INSTALL: KORVPLAY.EXE is not in this folder.") +
                    PlainLine("Run INSTALL in the folder the archive was unpacked into.")));
  EXPECT_EQ(FakeEntryNames(), before);
}

// INSTALL started by its path from an older installation, which holds
// every file it copies but no INSTALL.EXE: copying those would install the
// old release under the new one's name.
TEST_F(InstallTest, FromAnOlderInstallationItRefusesToCopyThatInstallation) {
  FakeAddDirectory("/OLD");
  // Every file of the table is present, so only the absence of INSTALL.EXE can give this folder
  // away.
  for (uint16_t n = 0; n < kInstallFileCount; ++n) {
    FakeAddFile(std::string("/OLD/") + kInstallFiles[n].name, "old");
  }
  FakeSetCurrentDirectory("/OLD");
  const std::vector<std::string> before = FakeEntryNames();
  EXPECT_EQ(Run({"/KORVAN"}), kInstallErrorlevelFailed);
  EXPECT_EQ(FakeConsoleOutput(),
            PlainLine("INSTALL: INSTALL.EXE is not in this folder.") +
                PlainLine("Run INSTALL in the folder the archive was unpacked into."));
  // The target folder must not have been made either, so the check has to come before the levels
  // are created.
  EXPECT_EQ(FakeEntryNames(), before);
}

// At the root the current folder already ends in a slash, so joining it with a name must not
// double the separator: KORVAN has to become /KORVAN, and the sources are /KORVPLAY.EXE and the
// like.
TEST_F(InstallTest, AnArchiveUnpackedAtADrivesRootInstallsFromThere) {
  FakeAddFile("/INSTALL.EXE", Release("INSTALL.EXE"));
  for (uint16_t n = 0; n < kInstallFileCount; ++n) {
    FakeAddFile(std::string("/") + kInstallFiles[n].name, Release(kInstallFiles[n].name));
  }
  FakeSetCurrentDirectory("/");
  EXPECT_EQ(Run({"KORVAN"}), kInstallErrorlevelDone) << FakeConsoleOutput();
  EXPECT_EQ(Entries("/KORVAN"), kInstalled);
  EXPECT_TRUE(Holds(PlainLine("The Korvan page players are in /KORVAN.")));
}

TEST_F(InstallTest, AnArchiveWithoutTheOptionalToolInstallsTheRest) {
  // Deleting the file after SetUp leaves an archive with one file less. For KORVCFG.EXE this is no
  // failure, while a missing KORVPLAY.EXE makes INSTALL refuse.
  DosDeleteFile("/UNPACK/KORVCFG.EXE");
  EXPECT_EQ(Run({"/KORVAN"}), kInstallErrorlevelDone) << FakeConsoleOutput();
  EXPECT_FALSE(FakeFileExists("/KORVAN/KORVCFG.EXE"));
  EXPECT_EQ(FakeFileBytes("/KORVAN/KORVPLAY.EXE"), Release("KORVPLAY.EXE"));
}

}  // namespace
