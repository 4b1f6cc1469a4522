// Where the built korvplay finds CT-VOICE.DRV when neither the current
// directory nor PATH holds it: lib/korvan-pager/ beside the directory of its
// own executable, as a package installs it (/usr/bin/korvplay and
// /usr/lib/korvan-pager/CT-VOICE.DRV). Each run has a copy of the program
// in a tree of its own, bin/korvplay, and PATH leads nowhere.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fixtures/bbs_records.h"
#include "fixtures/voc_writer.h"
#include "tests/support/console_lines.h"
#include "tests/support/process_runner.h"
#include "tests/support/unprivileged.h"

namespace {

// The tree: bbs/, page/PAGE.VOC, bin/korvplay (a copy of the build's), and
// lib/korvan-pager/ for the image.
struct InstalledTree {
  std::string root = MakeTempDirectory();
  std::string bin = root + "/bin";
  std::string program_files = root + "/lib/korvan-pager";

  InstalledTree() {
    for (const std::string& directory :
         {root + "/bbs", root + "/page", bin, root + "/lib", program_files}) {
      mkdir(directory.c_str(), 0755);
    }
    WriteFileBytes(root + "/bbs/CONFIG.KOR", MakeConfigRecord(0));
    WriteFileBytes(root + "/bbs/CONSTANT.KOR", MakeConstantRecord());
    WriteFileBytes(root + "/page/PAGE.VOC", VocToneFile(0.3, 11025));
    WriteFileBytes(bin + "/korvplay", ReadFileBytes(BuildPath("korvplay")));
    chmod((bin + "/korvplay").c_str(), 0755);
  }
  ~InstalledTree() { RemoveTree(root); }

  // The tree's path as the kernel names the running executable's.
  std::string RealRoot() const {
    char real[PATH_MAX];
    return realpath(root.c_str(), real) != nullptr ? std::string(real) : root;
  }

  RunOptions Options(const std::string& program) const {
    RunOptions options = PageRunOptions("korvplay", root + "/bbs", root + "/page");
    options.program = program;
    options.arguments = {"PAGE.VOC"};
    for (std::string& variable : options.environment) {
      if (variable.rfind("PATH=", 0) == 0) variable = "PATH=" + root + "/nowhere";
    }
    return options;
  }
};

const std::string kPlayed = VocPlayerBanner() + MarkedLine("Playing PAGE.VOC") +
                            MarkedLine("Page Completed : Exiting at Errorlevel 0");

std::string FatalLines(const std::string& text) {
  return VocPlayerBanner() + MarkedLine("Critical Error : " + text) +
         MarkedLine("Exiting at Errorlevel 4");
}

TEST(DriverSearch, AfterPathTheImageBesideTheExecutablesDirectory) {
  enum Image { kImage, kDirectoryOfThatName, kNone };
  struct Case {
    const char* what;
    Image image;
    bool through_link;  // started through a symbolic link in another directory
    bool played;
  };
  const Case cases[] = {
      {"the image only in ../lib/korvan-pager/", kImage, false, true},
      {"started through a link elsewhere: the executable's own tree counts", kImage, true, true},
      {"a directory of that name there is no image", kDirectoryOfThatName, false, false},
      {"nothing there", kNone, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstalledTree tree;
    const std::string image = tree.program_files + "/CT-VOICE.DRV";
    if (c.image == kImage) WriteFileBytes(image, ReadFileBytes(BuildPath("CT-VOICE.DRV")));
    if (c.image == kDirectoryOfThatName) mkdir(image.c_str(), 0755);
    std::string program = tree.bin + "/korvplay";
    if (c.through_link) {
      const std::string elsewhere = tree.root + "/elsewhere";
      mkdir(elsewhere.c_str(), 0755);
      ASSERT_EQ(symlink(program.c_str(), (elsewhere + "/korvplay").c_str()), 0);
      program = elsewhere + "/korvplay";
    }
    RunResult run = RunProgram(tree.Options(program));
    EXPECT_FALSE(run.timed_out);
    if (c.played) {
      EXPECT_EQ(run.output, kPlayed);
      EXPECT_EQ(run.exit_code, 0);
    } else {
      EXPECT_EQ(run.output, FatalLines("Cannnot Find CT-VOICE.DRV"));
      EXPECT_EQ(run.exit_code, 4);
    }
  }
}

// An image there that cannot be opened is named by its full path, as one
// along PATH is. Run as an ordinary user: under root a file of mode 000 is
// still readable.
TEST(DriverSearch, ARefusedOpenBesideTheExecutableNamesItsPath) {
  InstalledTree tree;
  const std::string image = tree.program_files + "/CT-VOICE.DRV";
  WriteFileBytes(image, ReadFileBytes(BuildPath("CT-VOICE.DRV")));
  HandTreeToUnprivilegedUser(tree.root);
  chmod(image.c_str(), 0);
  RunOptions options = tree.Options(tree.bin + "/korvplay");
  options.unprivileged = true;
  RunResult run = RunProgram(options);
  EXPECT_EQ(run.output,
            FatalLines("Cannot Open " + tree.RealRoot() + "/lib/korvan-pager/CT-VOICE.DRV"));
  EXPECT_EQ(run.exit_code, 4);
}

}  // namespace
