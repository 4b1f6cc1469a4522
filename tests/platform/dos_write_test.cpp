// The DOS write calls on a real file system: create, write, rename,
// delete and make directory answered in DOS terms, names resolved the DOS way (an existing
// file in any letter case is the one written), a rename that replaces
// keeping the replaced file's modes, and a full disk as a short count.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_services.h"
#include "tests/support/process_runner.h"
#include "tests/support/unprivileged.h"

namespace {

// Every test starts on a fresh tree holding one lower-case directory, /bbs, and hands the DOS
// calls names mostly in upper case, so finding a directory in another case is exercised
// throughout. Dos() only prefixes root_ and converts nothing; results are checked under exact host
// spellings.
class DosWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDirectory();
    mkdir((root_ + "/bbs").c_str(), 0755);
  }
  void TearDown() override {
    // Unlinking needs write permission on the directory, so the mode goes back before the tree is
    // removed, in case a test left /bbs at 0555.
    chmod((root_ + "/bbs").c_str(), 0755);
    RemoveTree(root_);
  }
  std::string Dos(const std::string& name) { return root_ + name; }
  std::string root_;
};

// access() follows symbolic links, so a link whose target is gone counts as absent. The checks for
// a doubled file rely on the spelling being matched exactly.
bool Exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat status = {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

TEST_F(DosWriteTest, CreateWriteCloseMakesTheFile) {
  DosHandle handle = -1;
  ASSERT_EQ(DosCreateFile(Dos("/BBS/CONFIG.KOR").c_str(), 0, &handle), kDosOk);
  uint16_t written = 0;
  EXPECT_EQ(DosWriteFile(handle, "record", 6, &written), kDosOk);
  EXPECT_EQ(written, 6);
  EXPECT_EQ(DosCloseFile(handle), kDosOk);
  // The directory is found in its own letter case, the new name kept as given.
  EXPECT_EQ(ReadFileBytes(root_ + "/bbs/CONFIG.KOR"), "record");

  // An existing file of the name in another case is emptied, not doubled.
  ASSERT_EQ(DosCreateFile(Dos("/BBS/config.kor").c_str(), 0, &handle), kDosOk);
  EXPECT_EQ(DosCloseFile(handle), kDosOk);
  EXPECT_EQ(ReadFileBytes(root_ + "/bbs/CONFIG.KOR"), "");
  EXPECT_FALSE(Exists(root_ + "/bbs/config.kor"));
}

TEST_F(DosWriteTest, EachRefusalHasItsDosError) {
  WriteFileBytes(root_ + "/bbs/FILE", "x");
  mkdir((root_ + "/bbs/DIR").c_str(), 0755);
  struct Case {
    const char* what;
    uint16_t answer;
    uint16_t error;
  };
  DosHandle handle = -1;
  uint16_t written = 0;
  // The calls run here, top to bottom, while the table is being filled; the loop below only
  // compares stored answers. FILE and DIR must therefore exist before this point, and a row that
  // changed the tree would be felt by the rows after it.
  const Case cases[] = {
      {"create in a missing directory", DosCreateFile(Dos("/NOWHERE/X").c_str(), 0, &handle),
       kDosPathNotFound},
      {"create over a directory", DosCreateFile(Dos("/BBS/DIR").c_str(), 0, &handle),
       kDosAccessDenied},
      {"rename of a missing file", DosRenameFile(Dos("/BBS/NONE").c_str(), Dos("/BBS/Y").c_str()),
       kDosFileNotFound},
      {"rename into a missing directory",
       DosRenameFile(Dos("/BBS/FILE").c_str(), Dos("/NOWHERE/Y").c_str()), kDosPathNotFound},
      {"rename onto a directory", DosRenameFile(Dos("/BBS/FILE").c_str(), Dos("/BBS/DIR").c_str()),
       kDosAccessDenied},
      {"delete of a missing file", DosDeleteFile(Dos("/BBS/NONE").c_str()), kDosFileNotFound},
      {"delete in a missing directory", DosDeleteFile(Dos("/NOWHERE/X").c_str()), kDosPathNotFound},
      {"delete of a directory", DosDeleteFile(Dos("/BBS/DIR").c_str()), kDosAccessDenied},
      {"write to a handle never opened", DosWriteFile(99, "x", 1, &written), kDosInvalidHandle},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, c.error) << c.what;
  EXPECT_EQ(ReadFileBytes(root_ + "/bbs/FILE"), "x");
  EXPECT_TRUE(Exists(root_ + "/bbs/DIR"));
}

TEST_F(DosWriteTest, MakeDirectoryMakesOneLevelAndRefusesAnyNameThatIsThere) {
  WriteFileBytes(root_ + "/bbs/FILE", "x");
  EXPECT_EQ(DosMakeDirectory(Dos("/BBS/PAGER").c_str()), kDosOk);
  struct stat status = {};
  ASSERT_EQ(stat((root_ + "/bbs/PAGER").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  struct Case {
    const char* name;
    uint16_t error;
  };
  const Case cases[] = {
      {"/BBS/pager", kDosAccessDenied},  // the same directory in another case
      {"/BBS/FILE", kDosAccessDenied},
      {"/NOWHERE/SUB", kDosPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(DosMakeDirectory(Dos(c.name).c_str()), c.error) << c.name;
  // A missing parent is refused, not created on the way.
  EXPECT_FALSE(Exists(root_ + "/NOWHERE"));
  EXPECT_EQ(ReadFileBytes(root_ + "/bbs/FILE"), "x");
}

TEST_F(DosWriteTest, ARenameReplacesInOneStepKeepingTheReplacedModes) {
  WriteFileBytes(root_ + "/bbs/config.kor", "old");
  chmod((root_ + "/bbs/config.kor").c_str(), 0640);
  WriteFileBytes(root_ + "/bbs/KORVCFG.$$$", "new");
  // The target is found as config.kor although it is asked for as CONFIG.KOR. That spelling and
  // its mode 0640 survive; only the bytes come from the renamed file.
  EXPECT_EQ(DosRenameFile(Dos("/BBS/KORVCFG.$$$").c_str(), Dos("/BBS/CONFIG.KOR").c_str()), kDosOk);
  EXPECT_EQ(ReadFileBytes(root_ + "/bbs/config.kor"), "new");
  EXPECT_EQ(ModeOf(root_ + "/bbs/config.kor"), 0640u);
  EXPECT_FALSE(Exists(root_ + "/bbs/KORVCFG.$$$"));
  EXPECT_FALSE(Exists(root_ + "/bbs/CONFIG.KOR"));

  EXPECT_EQ(DosDeleteFile(Dos("/BBS/CONFIG.KOR").c_str()), kDosOk);
  EXPECT_FALSE(Exists(root_ + "/bbs/config.kor"));
}

TEST_F(DosWriteTest, ARenameOntoALinkReplacesTheFileItLeadsTo) {
  mkdir((root_ + "/shared").c_str(), 0755);
  WriteFileBytes(root_ + "/shared/CONFIG.KOR", "old");
  ASSERT_EQ(symlink((root_ + "/shared/CONFIG.KOR").c_str(), (root_ + "/bbs/CONFIG.KOR").c_str()),
            0);
  WriteFileBytes(root_ + "/bbs/KORVCFG.$$$", "new");
  // A plain rename() would replace the link itself and leave the shared file at "old"; here the
  // link has to survive and the new bytes land behind it.
  EXPECT_EQ(DosRenameFile(Dos("/BBS/KORVCFG.$$$").c_str(), Dos("/BBS/CONFIG.KOR").c_str()), kDosOk);
  struct stat status = {};
  // lstat() looks at the link itself; stat() would follow it and report a regular file.
  ASSERT_EQ(lstat((root_ + "/bbs/CONFIG.KOR").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(ReadFileBytes(root_ + "/shared/CONFIG.KOR"), "new");
  EXPECT_FALSE(Exists(root_ + "/bbs/KORVCFG.$$$"));
}

TEST_F(DosWriteTest, ReadOnlyFilesAndDirectoriesRefuseAnOrdinaryUser) {
  WriteFileBytes(root_ + "/bbs/LOCKED", "kept");
  chmod((root_ + "/bbs/LOCKED").c_str(), 0444);
  HandTreeToUnprivilegedUser(root_);
  // Root passes permission checks whatever the mode bits say, so the refusals can only be seen as
  // an ordinary user.
  EXPECT_TRUE(RunUnprivileged([&] {
    DosHandle handle = -1;
    EXPECT_EQ(DosCreateFile(Dos("/BBS/LOCKED").c_str(), 0, &handle), kDosAccessDenied);
    // On a POSIX system deletion depends on the directory's mode, not the file's, and /bbs is
    // still writable here. The refusal has to come from the file's own missing write permission,
    // as with a DOS read-only file.
    EXPECT_EQ(DosDeleteFile(Dos("/BBS/LOCKED").c_str()), kDosAccessDenied);
    chmod((root_ + "/bbs").c_str(), 0555);
    EXPECT_EQ(DosCreateFile(Dos("/BBS/NEW").c_str(), 0, &handle), kDosAccessDenied);
    chmod((root_ + "/bbs").c_str(), 0755);
  }));
  EXPECT_EQ(ReadFileBytes(root_ + "/bbs/LOCKED"), "kept");
}

TEST_F(DosWriteTest, AFullDiskIsAShortCountNotAnError) {
  if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // /dev/full answers every write with ENOSPC, as a full disk does.
  DosHandle handle = -1;
  ASSERT_EQ(DosOpenFile("/dev/full", 0x01, &handle), kDosOk);
  // Starts at a count that three bytes cannot give, so the 0 checked below must have been stored
  // by the call.
  uint16_t written = 99;
  // Success alone does not mean the bytes were stored: a caller has to compare the count with the
  // length it asked for, here 0 against 3.
  EXPECT_EQ(DosWriteFile(handle, "abc", 3, &written), kDosOk);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(DosCloseFile(handle), kDosOk);
}

}  // namespace
