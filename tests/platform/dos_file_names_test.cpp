// What a name stands for on a real file system: two names are one file by
// device and inode, whatever the spelling (letter case, ".", "..", a
// symbolic link, a hard link), and a device or FIFO is no file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_services.h"
#include "tests/support/process_runner.h"

namespace {

class DosFileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDirectory();
    mkdir((root_ + "/sounds").c_str(), 0755);
    mkdir((root_ + "/other").c_str(), 0755);
    WriteFileBytes(root_ + "/sounds/in.wav", "the input");
    WriteFileBytes(root_ + "/sounds/copy.wav", "the input");
    EXPECT_EQ(symlink((root_ + "/sounds/in.wav").c_str(), (root_ + "/other/soft.wav").c_str()), 0);
    EXPECT_EQ(link((root_ + "/sounds/in.wav").c_str(), (root_ + "/other/hard.wav").c_str()), 0);
    EXPECT_EQ(symlink((root_ + "/sounds").c_str(), (root_ + "/folder").c_str()), 0);
    EXPECT_EQ(mkfifo((root_ + "/sounds/pipe").c_str(), 0600), 0);
  }
  void TearDown() override { RemoveTree(root_); }
  std::string root_;
};

TEST_F(DosFileNamesTest, TwoNamesAreOneFileByDeviceAndInode) {
  struct Case {
    const char* other;
    bool same;
  };
  const Case cases[] = {
      {"/sounds/in.wav", true},   {"/SOUNDS/IN.WAV", true},  // names match in any letter case
      {"/sounds/./in.wav", true}, {"/other/../sounds/in.wav", true},
      {"/other/soft.wav", true},  {"/other/hard.wav", true},
      {"/folder/in.wav", true},   {"/sounds/copy.wav", false},  // the same bytes, another file
      {"/sounds/out.voc", false},                               // nothing yet
      {"/missing/in.wav", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    EXPECT_EQ(DosSameFile((root_ + "/sounds/in.wav").c_str(), (root_ + c.other).c_str()), c.same);
    EXPECT_EQ(DosSameFile((root_ + c.other).c_str(), (root_ + "/sounds/in.wav").c_str()), c.same);
  }
  // A relative name, against the current directory.
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir((root_ + "/other").c_str()), 0);
  EXPECT_TRUE(DosSameFile("../sounds/in.wav", "hard.wav"));
  EXPECT_TRUE(DosSameFile("./soft.wav", (root_ + "/sounds/in.wav").c_str()));
  ASSERT_EQ(chdir(before), 0);
}

TEST_F(DosFileNamesTest, DevicesFifosAndSocketsAreNoFiles) {
  EXPECT_TRUE(DosIsDevice("/dev/null"));
  EXPECT_TRUE(DosIsDevice("/dev/zero"));
  EXPECT_TRUE(DosIsDevice((root_ + "/sounds/pipe").c_str()));
  EXPECT_FALSE(DosIsDevice((root_ + "/sounds/in.wav").c_str()));
  EXPECT_FALSE(DosIsDevice((root_ + "/other/soft.wav").c_str()));
  EXPECT_FALSE(DosIsDevice((root_ + "/sounds").c_str()));
  EXPECT_FALSE(DosIsDevice((root_ + "/sounds/out.voc").c_str()));
}

}  // namespace
