// Taking the driver block and loading CT-VOICE.DRV: the memory check's two
// refusals, where the file is found (current directory, then PATH), and the
// images that are refused.
#include "vocplay/voice_driver_loader.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/fake/fake_platform.h"
#include "platform/far_memory.h"
#include "tests/support/console_lines.h"
#include "tests/support/process_runner.h"
#include "tests/vocplay/fake_voice_driver.h"
#include "vocplay/voice_driver_calls.h"

namespace {

// Runs the loader's two steps against a fake DOS and checks what each leaves behind: an
// errorlevel, console text, the path used and the bytes in the driver block. SetUpDriverBlock must
// come first, because LoadVoiceDriver reads the file into the block that VoiceDriverEntry points
// to. A test arranges memory, files, PATH and the current directory in the fake, runs the steps
// through ErrorlevelOf, then inspects that shared global state. Errorlevel 4 goes with a fatal
// message, while a failed read ends as a run-time error with its own code.
class DriverLoaderTest : public VoicePageTest {
 protected:
  // Memory set-up and loading; the errorlevel (-1 when the image is in place).
  int Load() {
    // Both steps share one lambda, so a refusal while taking the block ends the run before any
    // file is looked for.
    return ErrorlevelOf([] {
      SetUpDriverBlock();
      LoadVoiceDriver();
    });
  }
};

// The check and the allocation have different limits. The check wants 6000 bytes, but the request
// is 6000 / 16 + 1 = 376 paragraphs, or 6016 bytes, so exactly 375 free paragraphs pass the first
// and fail the second.
TEST_F(DriverLoaderTest, MemoryCheckAndDriverBlock) {
  struct Case {
    uint32_t free_paragraphs;
    const char* refusal;  // nullptr: the block is taken
  };
  const Case cases[] = {
      {374, "Not Enough Memory"},        // 5984 bytes free
      {375, "Memory Allocation Error"},  // 6000 free passes the check, the block needs 376
      {376, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free_paragraphs);
    PrepareVoicePage(0);
    FakeSetFreeParagraphs(c.free_paragraphs);
    // A value the set-up would not leave by itself, so the 0 expected below proves that the word
    // was written.
    VoiceStatus = 0xBEEF;
    int errorlevel = ErrorlevelOf([] { SetUpDriverBlock(); });
    if (c.refusal != nullptr) {
      EXPECT_EQ(errorlevel, 4);
      EXPECT_EQ(FakeConsoleOutput(), FatalErrorLines(c.refusal));
    } else {
      EXPECT_EQ(errorlevel, -1);
      EXPECT_EQ(FakeLastParagraphRequest(), 376);
      EXPECT_EQ(VoiceStatus, 0);  // the allocation's result, before the driver owns the word
      // The block starts on a paragraph boundary, so the driver's entry is at offset 0 of its own
      // segment.
      EXPECT_EQ(VoiceDriverEntry.offset, 0);
      EXPECT_EQ(FarBytesAvailable(VoiceDriverEntry), 6016u);
    }
  }
}

TEST_F(DriverLoaderTest, FindsTheDriverInTheCurrentDirectoryThenAlongPath) {
  // The kinds of directory entry that can carry the driver's name; along PATH only kFile counts as
  // a find.
  enum Kind { kFile, kDirectory, kVolumeLabel };
  struct Entry {
    const char* path;
    Kind kind;
  };
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    const char* path_variable;       // nullptr: PATH unset
    const char* found;               // VoiceDriverPath, or nullptr for "Cannnot Find"
    const char* program_files = "";  // the host's place of the program's own files
  };
  // The rows fix the order of the search: current directory, PATH from left to right, then the
  // program's own files. Where two places hold a driver, the expected path tells which one won. In
  // "::/opt/sb" a plain join of an empty entry and a slash would give /CT-VOICE.DRV, so a file is
  // put there to show that it is not taken.
  const Case cases[] = {
      {"the current directory wins over PATH",
       {{"/PAGE/CT-VOICE.DRV", kFile}, {"/opt/sb/CT-VOICE.DRV", kFile}},
       "/opt/sb",
       "CT-VOICE.DRV"},
      {"entries in order, joined with a slash",
       {{"/opt/sb/CT-VOICE.DRV", kFile}, {"/usr/sb/CT-VOICE.DRV", kFile}},
       "/usr/bin:/opt/sb:/usr/sb",
       "/opt/sb/CT-VOICE.DRV"},
      {"an entry ending with a slash gets no second one",
       {{"/opt/sb/CT-VOICE.DRV", kFile}},
       "/opt/sb/",
       "/opt/sb/CT-VOICE.DRV"},
      {"an empty entry is the current directory, never the root",
       {{"/CT-VOICE.DRV", kFile}, {"/opt/sb/CT-VOICE.DRV", kFile}},
       "::/opt/sb",
       "/opt/sb/CT-VOICE.DRV"},
      {"relative entries stay as written",
       {{"/PAGE/drv/CT-VOICE.DRV", kFile}},
       "drv",
       "drv/CT-VOICE.DRV"},
      {"directories and volume labels along PATH are skipped",
       {{"/a/CT-VOICE.DRV", kDirectory},
        {"/b/CT-VOICE.DRV", kVolumeLabel},
        {"/c/CT-VOICE.DRV", kFile}},
       "/a:/b:/c",
       "/c/CT-VOICE.DRV"},
      {"PATH unset", {}, nullptr, nullptr},
      {"empty PATH", {}, "", nullptr},
      {"on no entry of PATH", {{"/opt/sb/OTHER.DRV", kFile}}, "/usr/bin:/opt/sb", nullptr},
      {"after PATH, the program's own files",
       {{"/usr/lib/korvan-pager/CT-VOICE.DRV", kFile}},
       "/usr/bin:/opt/sb",
       "/usr/lib/korvan-pager/CT-VOICE.DRV",
       "/usr/lib/korvan-pager/"},
      {"the program's own files with PATH unset",
       {{"/usr/lib/korvan-pager/CT-VOICE.DRV", kFile}},
       nullptr,
       "/usr/lib/korvan-pager/CT-VOICE.DRV",
       "/usr/lib/korvan-pager/"},
      {"the current directory wins over the program's own files",
       {{"/PAGE/CT-VOICE.DRV", kFile}, {"/KORVAN/CT-VOICE.DRV", kFile}},
       nullptr,
       "CT-VOICE.DRV",
       "/KORVAN/"},
      {"PATH wins over the program's own files",
       {{"/opt/sb/CT-VOICE.DRV", kFile}, {"/usr/lib/korvan-pager/CT-VOICE.DRV", kFile}},
       "/opt/sb",
       "/opt/sb/CT-VOICE.DRV",
       "/usr/lib/korvan-pager/"},
      {"a directory of that name among the program's own files is skipped",
       {{"/usr/lib/korvan-pager/CT-VOICE.DRV", kDirectory}},
       "/usr/bin",
       nullptr,
       "/usr/lib/korvan-pager/"},
      {"no place of the program's own files",
       {{"/usr/lib/korvan-pager/CT-VOICE.DRV", kFile}},
       "/usr/bin",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrepareVoicePage(0);
    // The reset has to come before the lines below, which build up the files, directory and
    // environment of this case alone.
    FakeReset();  // no driver in the current directory unless the case puts one there
    InstallFakeVoiceDriver();
    FakeAddDirectory("/PAGE");
    FakeSetCurrentDirectory("/PAGE");
    for (const Entry& entry : c.entries) {
      if (entry.kind == kDirectory) {
        FakeAddDirectory(entry.path);
      } else {
        // A volume label gets the same valid image as a file, so only its attribute can be the
        // reason it is passed over.
        FakeAddFile(entry.path, VoiceDriverImage(),
                    entry.kind == kVolumeLabel ? kDosAttrVolumeLabel : kDosAttrArchive);
      }
    }
    // Unset and empty are separate cases: nullptr leaves PATH out of the environment, "" defines
    // it with no text.
    if (c.path_variable != nullptr) FakeSetEnvironment("PATH", c.path_variable);
    FakeSetProgramFileDirectory(c.program_files);
    int errorlevel = Load();
    if (c.found != nullptr) {
      EXPECT_EQ(errorlevel, -1) << FakeConsoleOutput();
      // The path is compared as the search built it, so "drv" must give drv/CT-VOICE.DRV and not
      // the full /PAGE/drv/CT-VOICE.DRV.
      EXPECT_TRUE(TextEquals(&VoiceDriverPath, c.found)) << VoiceDriverPath.bytes;
    } else {
      EXPECT_EQ(errorlevel, 4);
      EXPECT_EQ(FakeConsoleOutput(), FatalErrorLines("Cannnot Find CT-VOICE.DRV"));
    }
  }
}

// How a PATH entry and the driver's name are joined, in both syntaxes.
TEST(PathEntryJoin, ASeparatorOnlyWhereTheEntryDoesNotEndADirectoryOrADrive) {
  struct Case {
    const char* entry;
    char directory_separator;
    bool separator_added;
  };
  const Case cases[] = {
      {"C:\\SB", '\\', true},     // C:\SB\CT-VOICE.DRV
      {"C:\\SB\\", '\\', false},  // C:\SB\CT-VOICE.DRV, no second backslash
      {"D:", '\\', false},        // D:CT-VOICE.DRV: the current directory of D:, not its root
      {"d:", '\\', false},        // d:CT-VOICE.DRV
      {"SB", '\\', true},         // SB\CT-VOICE.DRV
      {"/opt/sb", '/', true},     // /opt/sb/CT-VOICE.DRV
      {"/opt/sb/", '/', false},   // /opt/sb/CT-VOICE.DRV, no second slash
      {"drv", '/', true},         // drv/CT-VOICE.DRV
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // Needs a nonempty entry, since a length of 0 would index before the string; every row has at
    // least two characters.
    const char last = c.entry[strlen(c.entry) - 1];
    // The decision rests on the last character alone: the separator itself, or the colon of a
    // drive in the backslash syntax, means that nothing is added.
    EXPECT_EQ(PathEntryNeedsSeparator(last, c.directory_separator), c.separator_added);
  }
}

TEST_F(DriverLoaderTest, AFoundPathIsCutTo128Characters) {
  FakeReset();
  InstallFakeVoiceDriver();
  // 131 characters, and 144 with the slash and the file name. The first 128 therefore end inside
  // the directory's name, and the cut path names no existing file.
  std::string directory = "/" + std::string(130, 'd');
  FakeAddFile(directory + "/CT-VOICE.DRV", VoiceDriverImage());
  FakeSetEnvironment("PATH", directory);
  // The search succeeds with the full path and the open fails with the cut one, hence "Cannot
  // Open" below and not the message for a driver that was not found.
  EXPECT_EQ(Load(), 4);
  std::string cut = (directory + "/CT-VOICE.DRV").substr(0, 128);
  EXPECT_EQ(VoiceDriverPath.length, 128);
  EXPECT_EQ(FakeConsoleOutput(), FatalErrorLines("Cannot Open " + cut));
}

TEST_F(DriverLoaderTest, ImagesAcceptedAndRefused) {
  struct Case {
    const char* what;
    std::string image;
    uint8_t attributes;
    bool accepted;
  };
  // The identification takes 8 bytes from offset 3, so 3 + 8 = 11 bytes is the shortest image
  // accepted, and 6016, the size of the block, is the longest. The comparison is case-sensitive
  // and covers the last letter too.
  const Case cases[] = {
      {"the stand-in image", VoiceDriverImage(193), kDosAttrArchive, true},
      {"read-only", VoiceDriverImage(193), kDosAttrReadOnly | kDosAttrArchive, true},
      {"just long enough for the identification", VoiceDriverImage(11), kDosAttrArchive, true},
      {"as long as the block", VoiceDriverImage(6016), kDosAttrArchive, true},
      {"identification in lower case", VoiceDriverImage(193, "ct-voice"), kDosAttrArchive, false},
      {"another driver's name", VoiceDriverImage(193, "CT-VOICX"), kDosAttrArchive, false},
      {"empty file", std::string(), kDosAttrArchive, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrepareVoicePage(0);
    FakeAddFile("/PAGE/CT-VOICE.DRV", c.image, c.attributes);
    int errorlevel = Load();
    // Holds for accepted and refused images alike: the loader closes the file before it reports a
    // refusal.
    EXPECT_EQ(FakeOpenHandles(), 0);
    if (c.accepted) {
      EXPECT_EQ(errorlevel, -1) << FakeConsoleOutput();
      EXPECT_EQ(FakeConsoleOutput(), "");
      EXPECT_EQ(memcmp(FarPointer(VoiceDriverEntry), c.image.data(), c.image.size()), 0);
    } else {
      EXPECT_EQ(errorlevel, 4);
      EXPECT_EQ(FakeConsoleOutput(), FatalErrorLines("Invalid CT-VOICE Driver"));
    }
  }
}

// Ten bytes cannot carry the eight-byte identification at offset 3, even
// when the block happens to hold the missing byte from before.
TEST_F(DriverLoaderTest, BytesTheFileDidNotSupplyNeverMatch) {
  FakeAddFile("/PAGE/CT-VOICE.DRV", VoiceDriverImage(11).substr(0, 10));
  // The steps run separately here, because the byte has to be planted after the block exists and
  // before the file is read into it.
  ASSERT_EQ(ErrorlevelOf([] { SetUpDriverBlock(); }), -1);
  // Offset 10 is the last identification byte, the first one a ten-byte file leaves untouched.
  // With it planted the block reads as a complete name, so only a check on the count of bytes read
  // can refuse the image.
  static_cast<uint8_t*>(FarPointer(VoiceDriverEntry))[10] = 'E';
  EXPECT_EQ(ErrorlevelOf([] { LoadVoiceDriver(); }), 4);
  EXPECT_EQ(FakeConsoleOutput(), FatalErrorLines("Invalid CT-VOICE Driver"));
}

// A file longer than the block is refused before anything is read: a read
// would fail here and end with a run-time error instead.
TEST_F(DriverLoaderTest, AFileLongerThanTheBlockIsRefusedUnread) {
  FakeAddFile("/PAGE/CT-VOICE.DRV", VoiceDriverImage(6017));
  FakeFailRead("/PAGE/CT-VOICE.DRV", kDosGeneralFailure);
  // Errorlevel 4 shows that the length was judged first; the read failure set above would have
  // given kDosGeneralFailure.
  EXPECT_EQ(Load(), 4);
  EXPECT_EQ(FakeConsoleOutput(), FatalErrorLines("Invalid CT-VOICE Driver"));
  EXPECT_EQ(FakeOpenHandles(), 0);
}

// Unlike along PATH, a directory in the current directory counts as found. The search stops there,
// the open fails, and the good driver in /opt/sb is never tried.
TEST_F(DriverLoaderTest, ADirectoryNamedLikeTheDriverCannotBeOpened) {
  FakeReset();
  InstallFakeVoiceDriver();
  FakeAddDirectory("/PAGE/CT-VOICE.DRV");
  FakeSetCurrentDirectory("/PAGE");
  FakeAddFile("/opt/sb/CT-VOICE.DRV", VoiceDriverImage());
  FakeSetEnvironment("PATH", "/opt/sb");
  EXPECT_EQ(Load(), 4);
  EXPECT_EQ(FakeConsoleOutput(), FatalErrorLines("Cannot Open CT-VOICE.DRV"));
}

// An open refused among the program's own files is named with the path
// tried, as along PATH.
TEST_F(DriverLoaderTest, ARefusedOpenAmongTheProgramsOwnFilesNamesItsPath) {
  FakeReset();
  InstallFakeVoiceDriver();
  FakeSetCurrentDirectory("/");
  FakeAddFile("/usr/lib/korvan-pager/CT-VOICE.DRV", VoiceDriverImage());
  // The file still exists and only its open fails, so the search settles on it and the error comes
  // from the loading step.
  FakeRefuseOpen("/usr/lib/korvan-pager/CT-VOICE.DRV", kDosAccessDenied);
  FakeSetProgramFileDirectory("/usr/lib/korvan-pager/");
  EXPECT_EQ(Load(), 4);
  EXPECT_EQ(FakeConsoleOutput(), FatalErrorLines("Cannot Open /usr/lib/korvan-pager/CT-VOICE.DRV"));
}

TEST_F(DriverLoaderTest, AReadFailureIsARuntimeError) {
  FakeFailRead("/PAGE/CT-VOICE.DRV", kDosGeneralFailure);
  EXPECT_EQ(Load(), kDosGeneralFailure);
  // Only the start of the line is compared, which leaves the offset after the segment open.
  EXPECT_EQ(FakeConsoleOutput().rfind("Runtime error 162 at 2300:", 0), 0u) << FakeConsoleOutput();
}

}  // namespace
