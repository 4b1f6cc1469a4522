// The safe replace on the DOS model of the fake (a rename never replaces):
// a whole copy with one byte changed, and for a failure at every step the
// old file as it was and no temporary file left behind.
#include "korvcfg/file_replace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/bbs_path.h"
#include "platform/dos_services.h"
#include "platform/fake/fake_platform.h"

namespace {

// Drives the safe replace on the fake DOS disk. A test lays out the old file, injects at most one
// fault, makes the call, then checks the reported step, the bytes on disk, the temporary file and
// the open handles. Faults are part of the fake machine's shared state, so loops over cases call
// SetUp again before the next one. The last test lays out no disk and works on path strings and a
// buffer size alone.
constexpr char kTarget[] = "/BBS/CONFIG.KOR";
constexpr char kTemp[] = "/BBS/KORVCFG.$$$";

// 7000 bytes of a pattern, longer than the copy's buffer and its record.
std::string OldBytes() {
  std::string bytes(7000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  return bytes;
}

class FileReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeReset();
    ResetBbsPath();
    FakeAddFile(kTarget, OldBytes());
  }
};

TEST_F(FileReplaceTest, TheCopyDiffersInTheOneByteAndLeavesNothingBehind) {
  // 2047 and 2048 lie on either side of a 2048-byte boundary; 0 and 6999 are the first and last
  // bytes. The pattern holds 3, 252, 3, 23 and 100 at these offsets, never A5h, so a byte left
  // unchanged would show.
  const uint32_t offsets[] = {0, 2047, 2048, 2892, 6999};
  for (uint32_t offset : offsets) {
    SetUp();
    // Replaces the plain file of SetUp by one with attributes: the copy is a new file and must be
    // given the old one's hidden and archive bits.
    FakeAddFile(kTarget, OldBytes(), kDosAttrHidden | kDosAttrArchive);
    const ReplaceResult result = RewriteFileByte(kTarget, offset, 0xA5);
    EXPECT_EQ(result.step, ReplaceStep::kDone) << offset;
    std::string expected = OldBytes();
    expected[offset] = '\xA5';
    EXPECT_EQ(FakeFileBytes(kTarget), expected) << offset;
    EXPECT_EQ(FakeFileAttributes(kTarget), kDosAttrHidden | kDosAttrArchive) << offset;
    EXPECT_FALSE(FakeFileExists(kTemp)) << offset;
    EXPECT_EQ(FakeOpenHandles(), 0) << offset;
  }
}

TEST_F(FileReplaceTest, AFailureAtAnyStepLeavesTheOldFileWhole) {
  struct Case {
    const char* what;
    std::function<void()> inject;
    ReplaceStep step;
    uint16_t error;
  };
  // Error 0 with kWriteTemp marks a full disk: DOS reports that as a short count, not as an error.
  // With 3000 bytes free, part of the 7000 is written first, and the temporary file has to be
  // removed again.
  const Case cases[] = {
      {"old file held by another program", [] { FakeRefuseOpen(kTarget, kDosAccessDenied); },
       ReplaceStep::kReadOld, kDosAccessDenied},
      {"old file read fails", [] { FakeFailRead(kTarget, kDosGeneralFailure); },
       ReplaceStep::kReadOld, kDosGeneralFailure},
      {"temporary file cannot be made", [] { FakeFailCreate(kTemp, kDosAccessDenied); },
       ReplaceStep::kCreateTemp, kDosAccessDenied},
      {"no handle for it", [] { FakeFailCreate(kTemp, kDosTooManyOpenFiles); },
       ReplaceStep::kCreateTemp, kDosTooManyOpenFiles},
      {"disk full at once", [] { FakeSetDiskFreeBytes(0); }, ReplaceStep::kWriteTemp, 0},
      {"disk full in the second chunk", [] { FakeSetDiskFreeBytes(3000); }, ReplaceStep::kWriteTemp,
       0},
      {"write fails", [] { FakeFailWrite(kTemp, kDosGeneralFailure); }, ReplaceStep::kWriteTemp,
       kDosGeneralFailure},
      {"old file cannot be deleted", [] { FakeFailDelete(kTarget, kDosAccessDenied); },
       ReplaceStep::kDeleteOld, kDosAccessDenied},
      {"rename refused, not for the name that exists",
       [] { FakeFailRename(kTemp, kDosGeneralFailure); }, ReplaceStep::kRenameRefused,
       kDosGeneralFailure},
  };
  for (const Case& c : cases) {
    SetUp();
    c.inject();
    const ReplaceResult result = RewriteFileByte(kTarget, 2892, 9);
    EXPECT_EQ(result.step, c.step) << c.what;
    EXPECT_EQ(result.error, c.error) << c.what;
    EXPECT_EQ(FakeFileBytes(kTarget), OldBytes()) << c.what;
    EXPECT_FALSE(FakeFileExists(kTemp)) << c.what;
    EXPECT_EQ(FakeOpenHandles(), 0) << c.what;
  }
}

// Under DOS the old file is deleted before the rename: when that rename
// then fails, the new contents stay whole in the temporary file.
TEST_F(FileReplaceTest, ARenameThatFailsAfterTheDeleteKeepsTheNewContents) {
  // Access denied is also the answer when the new name exists, so the first refusal leads on to
  // the delete. The general failure in the test above stops at kRenameRefused with the old file
  // still there.
  FakeFailRename(kTemp, kDosAccessDenied);
  const ReplaceResult result = RewriteFileByte(kTarget, 2892, 9);
  EXPECT_EQ(result.step, ReplaceStep::kRenameTemp);
  std::string expected = OldBytes();
  expected[2892] = 9;
  EXPECT_EQ(FakeFileBytes(kTemp), expected);
  EXPECT_EQ(FakeOpenHandles(), 0);
}

TEST_F(FileReplaceTest, ANewFileAppearsWholeOrNotAtAll) {
  const std::string record(6144, 'R');
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record.data());
  EXPECT_EQ(WriteNewFile("/BBS/CONSTANT.KOR", bytes, 512).step, ReplaceStep::kDone);
  EXPECT_EQ(FakeFileBytes("/BBS/CONSTANT.KOR"), record.substr(0, 512));
  EXPECT_FALSE(FakeFileExists(kTemp));

  // Room for 1000 of the 6144 bytes: the write fails under the temporary name, and neither name
  // may remain.
  FakeSetDiskFreeBytes(1000);
  const ReplaceResult full = WriteNewFile("/BBS/CONFIG.3", bytes, 6144);
  EXPECT_EQ(full.step, ReplaceStep::kWriteTemp);
  EXPECT_FALSE(FakeFileExists("/BBS/CONFIG.3"));
  EXPECT_FALSE(FakeFileExists(kTemp));
  EXPECT_EQ(FakeOpenHandles(), 0);
}

TEST(TempName, SitsBesideTheTargetAndFitsOrIsRefused) {
  struct Case {
    std::string target;
    bool fits;
    std::string temp;
  };
  // The temporary name is one character longer than CONFIG.KOR. With 240 D's it takes 1 + 240 + 1
  // + 11 = 253 characters and a closing zero, 254 of the 256 bytes; with 250 it would need 264 and
  // is refused.
  const Case cases[] = {
      {"/BBS/CONFIG.KOR", true, "/BBS/KORVCFG.$$$"},
      {"CONFIG.KOR", true, "KORVCFG.$$$"},
      {"/CONFIG.7", true, "/KORVCFG.$$$"},
      {"/" + std::string(240, 'D') + "/CONFIG.KOR", true,
       "/" + std::string(240, 'D') + "/KORVCFG.$$$"},
      {"/" + std::string(250, 'D') + "/CONFIG.KOR", false, ""},
  };
  for (const Case& c : cases) {
    char temp[256];
    EXPECT_EQ(TempNameFor(c.target.c_str(), temp, sizeof(temp)), c.fits) << c.target;
    if (c.fits) {
      EXPECT_EQ(std::string(temp), c.temp) << c.target;
    }
  }
}

}  // namespace
