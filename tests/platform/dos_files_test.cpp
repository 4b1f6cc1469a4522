// The DOS file calls on a real file system: names resolved the DOS way, the
// DOS error codes, the directory search and attributes, reading and seeking.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/dos_services.h"
#include "platform/linux/dos_process.h"
#include "platform/linux/host_path.h"
#include "platform/posix/dos_rules.h"
#include "tests/support/process_runner.h"
#include "tests/support/unprivileged.h"

namespace {

// --- The pure rules ------------------------------------------------------------

TEST(DosRulesTest, ErrnoToDosErrorCode) {
  // The lookup kind and the parent count in the ENOENT rows: with the parent there, a file call
  // answers 2 and a search 18, but with the parent missing both answer 3. The other errors are
  // listed with the parent present.
  struct Case {
    int error_number;
    DosLookup lookup;
    bool parent_is_directory;
    uint16_t dos_error;
  };
  const Case cases[] = {
      {ENOENT, DosLookup::kFile, true, 2},       {ENOENT, DosLookup::kSearch, true, 18},
      {ENOENT, DosLookup::kFile, false, 3},      {ENOENT, DosLookup::kSearch, false, 3},
      {ENOTDIR, DosLookup::kFile, true, 3},      {ENOTDIR, DosLookup::kSearch, true, 3},
      {ENAMETOOLONG, DosLookup::kFile, true, 3}, {ELOOP, DosLookup::kFile, true, 3},
      {EMFILE, DosLookup::kFile, true, 4},       {ENFILE, DosLookup::kFile, true, 4},
      {EACCES, DosLookup::kFile, true, 5},       {EPERM, DosLookup::kFile, true, 5},
      {EISDIR, DosLookup::kFile, true, 5},       {EBADF, DosLookup::kFile, true, 6},
      {ENOMEM, DosLookup::kFile, true, 8},       {EIO, DosLookup::kFile, true, 162},
      {ENXIO, DosLookup::kFile, true, 152},      {ENOMEDIUM, DosLookup::kFile, true, 152},
      {ESTALE, DosLookup::kFile, true, 162},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorFromErrno(c.error_number, c.lookup, c.parent_is_directory), c.dos_error)
        << "errno " << c.error_number;
  }
}

// Bits 0x10, 0x02 and 0x04 of a file must be asked for in the mask, while 0x20 and 0x01 need no
// asking: 0x21 passes under mask 0x00 but 0x22 does not. Mask 0x08 alone turns an ordinary 0x20
// file away.
TEST(DosRulesTest, FindFirstAttributeMask) {
  struct Case {
    uint8_t attributes;
    uint8_t mask;
    bool admitted;
  };
  const Case cases[] = {
      {0x20, 0x00, true}, {0x21, 0x00, true}, {0x10, 0x00, false},
      {0x10, 0x10, true}, {0x10, 0x3F, true}, {0x22, 0x00, false},
      {0x22, 0x02, true}, {0x24, 0x3F, true}, {0x20, 0x08, false},
  };
  for (const Case& c : cases) {
    // The casts to int make the stream print numbers; a uint8_t would be printed as a character.
    EXPECT_EQ(FindFirstAdmits(c.attributes, c.mask), c.admitted)
        << std::hex << int(c.attributes) << " under " << int(c.mask);
  }
}

// --- A temporary directory tree ---------------------------------------------------

class DosFilesTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs, so it must cope with a tree
  // that is only half built.
  void SetUp() override {
    root_ = MakeTempDirectory();
    ASSERT_FALSE(root_.empty());
    ASSERT_EQ(mkdir((root_ + "/Bbs").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/Bbs/Sounds").c_str(), 0755), 0);
    WriteFileBytes(root_ + "/Bbs/Config.kor", "0123456789");
    WriteFileBytes(root_ + "/Bbs/Sounds/page.voc", "voc");
    // Two names that differ only in case need a case-sensitive file system; they show that an
    // exact match is preferred to another spelling.
    WriteFileBytes(root_ + "/exact", "e");
    WriteFileBytes(root_ + "/EXACT", "E");
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    // Set last, so an empty value tells TearDown that SetUp did not get this far and there is no
    // directory to go back to.
    previous_directory_ = here;
  }
  void TearDown() override {
    if (!previous_directory_.empty()) {
      // The current directory belongs to the whole process. It is left before the tree is removed,
      // since later tests would otherwise start in a directory that no longer exists.
      EXPECT_EQ(chdir(previous_directory_.c_str()), 0);
    }
    // The permission test ends with /Bbs at mode 0000, which an ordinary user could not list or
    // empty, so the mode is opened up before the removal.
    chmod((root_ + "/Bbs").c_str(), 0755);
    RemoveTree(root_);
  }
  uint16_t Open(const std::string& name, DosHandle* handle) {
    return DosOpenFile(name.c_str(), kDosOpenReadDenyNone, handle);
  }
  // A member so that the lambda run as the unprivileged user can reach root_ and Open.
  void ExpectPermissionRefusals();

  std::string root_;
  std::string previous_directory_;
};

// Matching goes component by component, and "." and ".." stay in the result, while a doubled slash
// becomes one. If the last name matches nothing, the whole path comes back as given:
// "/BBS/MISSING.KOR" keeps "/BBS" although "/Bbs" exists.
TEST_F(DosFilesTest, ResolvesNamesIgnoringTheCaseOfLetters) {
  struct Case {
    std::string name;
    std::string resolved;
  };
  const Case cases[] = {
      {"/BBS/CONFIG.KOR", "/Bbs/Config.kor"},
      {"/bbs/config.KOR", "/Bbs/Config.kor"},
      {"/BBS/SOUNDS/PAGE.VOC", "/Bbs/Sounds/page.voc"},
      {"/BBS/", "/Bbs/"},
      {"/BBS//CONFIG.KOR", "/Bbs/Config.kor"},
      {"/BBS/./SOUNDS/../CONFIG.KOR", "/Bbs/./Sounds/../Config.kor"},
      {"/exact", "/exact"},  // the name as given wins
      {"/EXACT", "/EXACT"},
      {"/BBS/MISSING.KOR", "/BBS/MISSING.KOR"},  // nothing matches: as given
      {"/NOPE/CONFIG.KOR", "/NOPE/CONFIG.KOR"},
  };
  for (const Case& c : cases) {
    // root_ stands in front on both sides, so its own real spelling must also come through
    // unchanged.
    EXPECT_EQ(ResolveHostPath(root_ + c.name), root_ + c.resolved) << c.name;
  }
}

TEST_F(DosFilesTest, RelativeNamesResolveAgainstTheCurrentDirectory) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  // A relative name stays relative: no directory is put in front, and a leading "./" is kept only
  // where the caller wrote one.
  EXPECT_EQ(ResolveHostPath("BBS/CONFIG.KOR"), "Bbs/Config.kor");
  EXPECT_EQ(ResolveHostPath("./bbs/sounds/PAGE.VOC"), "./Bbs/Sounds/page.voc");
  DosHandle handle;
  ASSERT_EQ(Open("BBS/CONFIG.KOR", &handle), kDosOk);
  EXPECT_EQ(DosCloseFile(handle), kDosOk);
}

TEST_F(DosFilesTest, OpenAndSearchAnswerWithDosErrorCodes) {
  // Starts at a value no failed open should leave behind, so the check for -1 proves that the call
  // itself wrote it.
  DosHandle handle = 99;
  EXPECT_EQ(Open(root_ + "/BBS/MISSING.KOR", &handle), kDosFileNotFound);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(Open(root_ + "/NODIR/CONFIG.KOR", &handle), kDosPathNotFound);
  EXPECT_EQ(Open(root_ + "/BBS/CONFIG.KOR/X", &handle), kDosPathNotFound);  // a file as directory
  EXPECT_EQ(Open(root_ + "/BBS", &handle), kDosAccessDenied);  // a directory is no file
  EXPECT_EQ(Open(root_ + "/BBS/SOUNDS", &handle), kDosAccessDenied);

  EXPECT_EQ(DosFindFirst((root_ + "/BBS/CONFIG.KOR").c_str(), kDosAttrAny), kDosOk);
  // The same missing name that gives "file not found" on opening gives "no more files" in a
  // search; a missing directory is "path not found" in both.
  EXPECT_EQ(DosFindFirst((root_ + "/BBS/MISSING.KOR").c_str(), kDosAttrAny), kDosNoMoreFiles);
  EXPECT_EQ(DosFindFirst((root_ + "/NODIR/CONFIG.KOR").c_str(), kDosAttrAny), kDosPathNotFound);
  // With a slash at the end the missing part is the directory itself, so this is a path error and
  // not an empty search.
  EXPECT_EQ(DosFindFirst((root_ + "/NODIR/").c_str(), kDosAttrAny), kDosPathNotFound);
  EXPECT_EQ(DosFindFirst((root_ + "/BBS/SOUNDS").c_str(), kDosAttrAny), kDosOk);
  // The directory exists, but mask 0 does not ask for directories, so the search passes over it as
  // if nothing matched.
  EXPECT_EQ(DosFindFirst((root_ + "/BBS/SOUNDS").c_str(), 0), kDosNoMoreFiles);
}

TEST_F(DosFilesTest, AttributesOfFilesAndDirectories) {
  uint8_t attributes = 0;
  ASSERT_EQ(DosGetFileAttributes((root_ + "/bbs").c_str(), &attributes), kDosOk);
  // Compared for equality: a directory carries the directory bit alone, without the archive bit
  // that ordinary files get.
  EXPECT_EQ(attributes, kDosAttrDirectory);
  ASSERT_EQ(DosGetFileAttributes((root_ + "/BBS/CONFIG.KOR").c_str(), &attributes), kDosOk);
  EXPECT_EQ(attributes, kDosAttrArchive);
  // Attributes follow the rule for file calls, not the one for searches, so a missing name is
  // "file not found".
  EXPECT_EQ(DosGetFileAttributes((root_ + "/BBS/NONE").c_str(), &attributes), kDosFileNotFound);
  EXPECT_EQ(DosGetFileAttributes((root_ + "/NONE/NONE").c_str(), &attributes), kDosPathNotFound);
}

// As an ordinary user: root's file permissions refuse nothing.
TEST_F(DosFilesTest, PermissionRefusals) {
  // The tree changes hands first because the checks create a file in it and call chmod, which only
  // an owner or root may do.
  HandTreeToUnprivilegedUser(root_);
  EXPECT_TRUE(RunUnprivileged([this] { ExpectPermissionRefusals(); }));
}

void DosFilesTest::ExpectPermissionRefusals() {
  const std::string locked = root_ + "/Bbs/Locked.kor";
  WriteFileBytes(locked, "x");
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  uint8_t attributes = 0;
  ASSERT_EQ(DosGetFileAttributes((root_ + "/BBS/LOCKED.KOR").c_str(), &attributes), kDosOk);
  // The read-only bit comes from the missing write permission, and it is added to the archive bit
  // rather than replacing it.
  EXPECT_EQ(attributes, kDosAttrArchive | kDosAttrReadOnly);
  DosHandle handle;
  ASSERT_EQ(Open(root_ + "/BBS/LOCKED.KOR", &handle), kDosOk);  // a read-only file reads
  EXPECT_EQ(DosCloseFile(handle), kDosOk);
  ASSERT_EQ(chmod(locked.c_str(), 0000), 0);
  EXPECT_EQ(Open(root_ + "/BBS/LOCKED.KOR", &handle), kDosAccessDenied);
  // The file is made readable again so that the next refusal can come only from the directory.
  ASSERT_EQ(chmod(locked.c_str(), 0644), 0);
  ASSERT_EQ(chmod((root_ + "/Bbs").c_str(), 0000), 0);
  // Without search permission on /Bbs nothing can be learned about the file, and the answer must
  // be error 5, not a claim that the name is missing.
  EXPECT_EQ(Open(root_ + "/Bbs/Locked.kor", &handle), kDosAccessDenied);
}

TEST_F(DosFilesTest, TooManyOpenFiles) {
  const std::string name = root_ + "/BBS/CONFIG.KOR";
  // The limit is lowered in a child because it applies to the whole process, and an ordinary user
  // cannot raise a hard limit again.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A limit of 16 allows descriptors 0 to 15, so the 32 attempts below, none of them closed,
    // must run into it.
    rlimit few = {16, 16};
    setrlimit(RLIMIT_NOFILE, &few);
    DosHandle handle;
    uint16_t error = kDosOk;
    for (int i = 0; i < 32 && error == kDosOk; ++i) error = Open(name, &handle);
    // The DOS code travels to the parent as the exit status, which holds 8 bits. _exit also skips
    // the exit handlers and buffered output inherited from the test program.
    _exit(error);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kDosTooManyOpenFiles);
}

// Every descriptor in use: the case-insensitive lookup cannot list a
// directory, which says nothing about the name. The answer is error 4 for
// a name that exists and for one that does not, never "not found".
TEST_F(DosFilesTest, ALookupWithoutAFreeDescriptorIsError4) {
  struct Case {
    const char* what;
    // A plain function pointer, which the lambdas convert to because they capture nothing. The
    // call is thus made later, in the child, once its limit is in force.
    uint16_t (*call)(const std::string& name);
    const char* name;
  };
  const Case cases[] = {
      {"search, existing", [](const std::string& n) { return DosFindFirst(n.c_str(), 0); },
       "/BBS/CONFIG.KOR"},
      {"search, missing", [](const std::string& n) { return DosFindFirst(n.c_str(), 0); },
       "/BBS/MISSING.KOR"},
      {"search, missing directory", [](const std::string& n) { return DosFindFirst(n.c_str(), 0); },
       "/BBS/NOPE/CONFIG.KOR"},
      {"open",
       [](const std::string& n) {
         DosHandle handle;
         return DosOpenFile(n.c_str(), kDosOpenReadDenyNone, &handle);
       },
       "/BBS/CONFIG.KOR"},
      {"attributes",
       [](const std::string& n) {
         uint8_t attributes;
         return DosGetFileAttributes(n.c_str(), &attributes);
       },
       "/BBS/SOUNDS/PAGE.VOC"},
  };
  for (const Case& c : cases) {
    const std::string name = root_ + c.name;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // dup gives the lowest free descriptor, and closing it frees that number again. As the
      // limit, it leaves no usable number: with 0, 1 and 2 open, dup gives 3, and a limit of 3
      // allows only 0 to 2.
      const int lowest_free = dup(0);
      close(lowest_free);
      rlimit none_free = {static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
      setrlimit(RLIMIT_NOFILE, &none_free);
      _exit(c.call(name));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kDosTooManyOpenFiles) << c.what;
  }
}

// A file longer than a DOS position can name (4 GiB) ends, as DOS sees it,
// at the last such position: reads stop there, the end is found there, and
// no answer is ever cut to a position the file does not have.
TEST_F(DosFilesTest, AFileOver4GiBEndsAtTheLastDosPosition) {
  const std::string big = root_ + "/Bbs/big.voc";
  // The length is 4294967295 + 2097152 = 4297064447. ftruncate normally makes this a sparse file,
  // so little disk space is needed.
  const off_t length = static_cast<off_t>(UINT32_MAX) + 2 * 1024 * 1024;
  int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  if (ftruncate(fd, length) != 0) {
    close(fd);
    GTEST_SKIP() << "the file system holds no file over 4 GiB";
  }
  // The two letters fill offsets 4294967293 and 4294967294, the last bytes before the highest
  // position. Bytes after them exist and read as zeros.
  ASSERT_EQ(pwrite(fd, "ab", 2, static_cast<off_t>(UINT32_MAX) - 2), 2);
  close(fd);
  DosHandle handle;
  ASSERT_EQ(Open(root_ + "/BBS/BIG.VOC", &handle), kDosOk);
  uint32_t position = 0;
  ASSERT_EQ(DosSeekFile(handle, 0, kDosSeekEnd, &position), kDosOk);
  // Neither the true length nor its low 32 bits, which would be 2097151, may appear here.
  EXPECT_EQ(position, UINT32_MAX);
  ASSERT_EQ(DosSeekFile(handle, -2, kDosSeekEnd, &position), kDosOk);
  // Offsets from the end count back from the capped end, so -2 lands on the "a" and not near the
  // real end of the file.
  EXPECT_EQ(position, UINT32_MAX - 2);
  char buffer[64] = {};
  uint16_t got = 0;
  // 64 bytes are asked for and the file has them, but only two lie below the highest position.
  ASSERT_EQ(DosReadFile(handle, buffer, sizeof(buffer), &got), kDosOk);
  EXPECT_EQ(std::string(buffer, got), "ab");
  ASSERT_EQ(DosReadFile(handle, buffer, sizeof(buffer), &got), kDosOk);
  EXPECT_EQ(got, 0);  // the end, though the file goes on
  ASSERT_EQ(DosSeekFile(handle, 0, kDosSeekCurrent, &position), kDosOk);
  EXPECT_EQ(position, UINT32_MAX);
  ASSERT_EQ(DosSeekFile(handle, 100, kDosSeekCurrent, &position), kDosOk);
  // Moving on by 100 from the highest position stays there and succeeds; it neither wraps to 99
  // nor fails.
  EXPECT_EQ(position, UINT32_MAX);
  ASSERT_EQ(DosReadFile(handle, buffer, sizeof(buffer), &got), kDosOk);
  EXPECT_EQ(got, 0);
  // The player's walk: the length taken and the position set back to where
  // it was leave the position where it was.
  ASSERT_EQ(DosSeekFile(handle, static_cast<int32_t>(UINT32_MAX), kDosSeekStart, &position),
            kDosOk);
  // Passed as an int32_t the offset is -1, so a seek from the start has to take it as the unsigned
  // 4294967295, unlike the signed offsets used from the end.
  EXPECT_EQ(position, UINT32_MAX);
  EXPECT_EQ(DosCloseFile(handle), kDosOk);
}

TEST_F(DosFilesTest, ReadSeekAndClose) {
  DosHandle handle;
  ASSERT_EQ(Open(root_ + "/BBS/CONFIG.KOR", &handle), kDosOk);
  char buffer[16] = {};
  uint16_t got = 0;
  ASSERT_EQ(DosReadFile(handle, buffer, 4, &got), kDosOk);
  EXPECT_EQ(std::string(buffer, got), "0123");
  uint32_t position = 0;
  ASSERT_EQ(DosSeekFile(handle, 0, kDosSeekEnd, &position), kDosOk);
  EXPECT_EQ(position, 10u);
  ASSERT_EQ(DosSeekFile(handle, 7, kDosSeekStart, &position), kDosOk);
  EXPECT_EQ(position, 7u);
  ASSERT_EQ(DosReadFile(handle, buffer, 16, &got), kDosOk);  // short at the end
  EXPECT_EQ(std::string(buffer, got), "789");
  ASSERT_EQ(DosReadFile(handle, buffer, 16, &got), kDosOk);
  EXPECT_EQ(got, 0);
  // The reads stopped at 10, the end of the file, so two back is 8.
  ASSERT_EQ(DosSeekFile(handle, -2, kDosSeekCurrent, &position), kDosOk);
  EXPECT_EQ(position, 8u);
  // 8 - 20 would lie before the start of the file, which is refused.
  EXPECT_NE(DosSeekFile(handle, -20, kDosSeekCurrent, &position), kDosOk);
  EXPECT_EQ(DosCloseFile(handle), kDosOk);
  // A handle is forgotten when it is closed, so using the same number again is an error for
  // closing and reading alike.
  EXPECT_EQ(DosCloseFile(handle), kDosInvalidHandle);
  EXPECT_EQ(DosReadFile(handle, buffer, 1, &got), kDosInvalidHandle);
}

TEST(DosHandlesTest, OnlyHandlesOpenedAsFilesAreAccepted) {
  char byte;
  // Preset to a wrong count, to show that a refused read still sets the count to 0.
  uint16_t got = 5;
  EXPECT_EQ(DosReadFile(0, &byte, 1, &got), kDosInvalidHandle);
  EXPECT_EQ(got, 0);
  // Descriptor 1 is open in the process but did not come from a DOS open, so the call must refuse
  // it and leave it alone.
  EXPECT_EQ(DosCloseFile(1), kDosInvalidHandle);
  EXPECT_NE(fcntl(1, F_GETFD), -1);  // standard output is still open
}

// --- Process ----------------------------------------------------------------------

TEST(DosProcessTest, EnvironmentNamesAreUpperCasedAndMatchedExactly) {
  ASSERT_EQ(setenv("KORTESTVALUE", "c:/bbs ", 1), 0);
  // The longer name shares its beginning with KORTESTVALUE and would be picked up by a match on
  // the prefix alone.
  ASSERT_EQ(setenv("KORTESTVALUEX", "other", 1), 0);
  ASSERT_EQ(setenv("kortestlower", "lower", 1), 0);
  ASSERT_EQ(setenv("KORTESTLONG", std::string(300, 'v').c_str(), 1), 0);
  ShortText value;
  DosGetEnvironment("kortestvalue", &value);
  // The space at the end belongs to the value and must not be trimmed.
  EXPECT_TRUE(TextEquals(&value, "c:/bbs "));
  DosGetEnvironment("kortestlower", &value);  // the entry is not upper case
  // The name asked for is turned into KORTESTLOWER, which is not set; an unset name gives an empty
  // text.
  EXPECT_EQ(value.length, 0);
  DosGetEnvironment("KORTESTUNSET", &value);
  EXPECT_EQ(value.length, 0);
  DosGetEnvironment("KORTESTLONG", &value);
  // The text holds at most 255 bytes, so the 300-byte value is cut to that length.
  EXPECT_EQ(value.length, 255);
  unsetenv("KORTESTVALUE");
  unsetenv("KORTESTVALUEX");
  unsetenv("kortestlower");
  unsetenv("KORTESTLONG");
}

// Started with standard handles closed, the program gets /dev/null on
// each of them, so the descriptors it opens itself never land there.
TEST(DosProcessTest, ClosedStandardHandlesAreOpenedOnDevNull) {
  struct Case {
    const char* what;
    bool closed[3];
  };
  const Case cases[] = {
      {"all three", {true, true, true}},
      {"input and error", {true, false, true}},
      {"output only", {false, true, false}},
  };
  struct stat null_status;
  ASSERT_EQ(stat("/dev/null", &null_status), 0);
  for (const Case& c : cases) {
    // The standard handles are closed in a child, since the test program needs its own for its
    // report.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int fd = 0; fd < 3; ++fd) {
        if (c.closed[fd]) close(fd);
      }
      DosOpenStandardHandles();
      // Each kind of failure has its own bits: 1, 2, 4 for a handle that is not open, 8, 16, 32
      // for one not on /dev/null, 64 for the pipe. An exit status of 16 thus means that output was
      // opened on something else.
      int wrong = 0;
      for (int fd = 0; fd < 3; ++fd) {
        struct stat status;
        if (fstat(fd, &status) != 0) wrong |= 1 << fd;
        // The device number identifies /dev/null however the descriptor was opened.
        if (c.closed[fd] && (status.st_rdev != null_status.st_rdev)) wrong |= 8 << fd;
      }
      int fresh[2];
      // A new descriptor takes the lowest free number, so one below 3 would show that a standard
      // handle was still unfilled.
      if (pipe(fresh) != 0 || fresh[0] < 3) wrong |= 64;
      _exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
  }
}

TEST(DosProcessTest, CurrentDirectoryHasNoTrailingSlashButAtTheRoot) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
  const std::string directory = MakeTempDirectory();
  // The system reports the current directory with links resolved, so the expected path is resolved
  // too. realpath allocates the result, which is freed below.
  char* real = realpath(directory.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  ShortText answer;
  ASSERT_EQ(chdir(directory.c_str()), 0);
  DosGetCurrentDirectory(&answer);
  EXPECT_TRUE(TextEquals(&answer, real)) << answer.bytes;
  ASSERT_EQ(chdir("/"), 0);
  DosGetCurrentDirectory(&answer);
  EXPECT_TRUE(TextEquals(&answer, "/"));
  // Goes back before the directory is removed, and for the tests that run after this one.
  EXPECT_EQ(chdir(here), 0);
  free(real);
  RemoveTree(directory);
}

TEST(DosProcessTest, ArgumentsAreOneBasedAsTyped) {
  char program[] = "korvplay";
  char first[] = "page.VOC";
  char second[] = "-n7";
  char* argv[] = {program, first, second, nullptr};
  DosKeepArguments(3, argv);
  // The program name is not counted: 3 entries give 2 arguments. Numbers outside 1 to 2, 0
  // included, give an empty text.
  EXPECT_EQ(DosArgumentCount(), 2);
  ShortText argument;
  DosArgument(1, &argument);
  EXPECT_TRUE(TextEquals(&argument, "page.VOC"));
  DosArgument(2, &argument);
  EXPECT_TRUE(TextEquals(&argument, "-n7"));
  DosArgument(3, &argument);
  EXPECT_EQ(argument.length, 0);
  DosArgument(0, &argument);
  EXPECT_EQ(argument.length, 0);
  DosKeepArguments(0, nullptr);
  // An argument list without even a program name must give 0 and not -1.
  EXPECT_EQ(DosArgumentCount(), 0);
}

}  // namespace
