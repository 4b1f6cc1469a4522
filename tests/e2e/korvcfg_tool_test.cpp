// The built korvcfg on a real file system: it makes the BBS's files, sets
// the page time that the next page then obeys, finds the files in any
// letter case, and leaves a file whole, with its modes, when it cannot
// write.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "core/bbs_config.h"
#include "fixtures/bbs_records.h"
#include "fixtures/voc_writer.h"
#include "tests/support/console_lines.h"
#include "tests/support/process_runner.h"
#include "tests/support/unprivileged.h"

namespace {

// Runs the built korvcfg with KOR naming the BBS directory. The working directory is the root
// directory, so a relative path in `system` would be looked up from there; the tests pass absolute
// ones.
RunResult RunTool(const std::string& system, const std::vector<std::string>& arguments,
                  bool unprivileged = false, const std::string& dpkg_database = "") {
  RunOptions options;
  options.program = BuildPath("korvcfg");
  options.arguments = arguments;
  options.environment = {"KOR=" + system, "LC_ALL=C"};
  // An empty name leaves DPKG_ADMINDIR out of the list altogether, which is not the same as
  // setting it to an empty value.
  if (!dpkg_database.empty()) options.environment.push_back("DPKG_ADMINDIR=" + dpkg_database);
  options.working_directory = "/";
  options.unprivileged = unprivileged;
  // Ten seconds, so that a tool that hangs shows up as timed_out in the result instead of holding
  // up the test run.
  options.timeout_ms = 10000;
  return RunProgram(options);
}

// The names in a directory exactly as spelled on disk. A set makes the order of readdir
// irrelevant, and comparing the whole set catches a temporary file left behind. A directory that
// cannot be opened gives the same empty set as an empty one, so compare with names that must be
// there.
std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return names;
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(listing);
  return names;
}

// The permission bits with setuid, setgid and sticky, the file type masked off. A link is followed
// to its file, and a path that stat cannot reach gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat status = {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// A BBS of page time 30 and an empty dpkg database (DPKG_ADMINDIR) for it.
void MakeBbsAndDpkgDatabase(const std::string& system, const std::string& database) {
  mkdir(system.c_str(), 0755);
  WriteFileBytes(system + "/CONFIG.KOR", MakeConfigRecord(30));
  WriteFileBytes(system + "/CONSTANT.KOR", MakeConstantRecord());
  mkdir(database.c_str(), 0755);
  // dpkg keeps its *.list files in info, below the database directory, so the parent has to be
  // made first.
  mkdir((database + "/info").c_str(), 0755);
}

TEST(KorvcfgTool, MakesTheFilesAndTheNextPageObeysTheTimeItSets) {
  const std::string root = MakeTempDirectory();
  const std::string system = root + "/bbs";
  mkdir(system.c_str(), 0755);
  RunResult made = RunTool(system, {"create"});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  EXPECT_EQ(ReadFileBytes(system + "/CONFIG.KOR"), MakeConfigRecord(30));
  // Comparing whole strings checks the length, 512 bytes, as well as the zeros.
  EXPECT_EQ(ReadFileBytes(system + "/CONSTANT.KOR"), std::string(512, '\0'));

  RunResult set = RunTool(system, {"time", "1"});
  EXPECT_EQ(set.exit_code, 0);
  // The "was 30" is the value read back from the file that create has just made.
  EXPECT_NE(set.output.find("set to 1 seconds (was 30)"), std::string::npos) << set.output;
  // The exact set: a work file left over from the replacement would be a third name.
  EXPECT_EQ(Entries(system), (std::set<std::string>{"CONFIG.KOR", "CONSTANT.KOR"}));

  WriteFileBytes(root + "/PAGE.VOC", VocToneFile(20.0));
  RunOptions page = PageRunOptions("korvplay", system, root, "/dev/null", "dummy");
  page.arguments = {"PAGE.VOC"};
  page.close_input_after_keys = false;  // a silent keyboard: only the time ends it
  RunResult run = RunProgram(page);
  EXPECT_NE(run.output.find(MarkedLine("Page Timed Out : Exiting at Errorlevel 0")),
            std::string::npos)
      << run.output;
  // Well under the 20 seconds of the tone, so it was the limit of 1 second that ended the page.
  EXPECT_LT(run.elapsed_ms, 6000);
  RemoveTree(root);
}

TEST(KorvcfgTool, ChangesTheBbsOwnFileInItsLetterCaseKeepingItsModes) {
  const std::string root = MakeTempDirectory();
  const std::string system = root + "/Bbs";
  mkdir(system.c_str(), 0755);
  std::string bytes = MakeConfigRecord(45, 1, 7000);
  // Fills the rest of the record with the low byte of each offset: offset 3000 is 0xBB8 and gets
  // 0xB8. A byte lost, moved or cleared by the tool then shows in the comparison below.
  for (size_t i = 3000; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  WriteFileBytes(system + "/config.kor", bytes);
  WriteFileBytes(system + "/constant.kor", MakeConstantRecord());
  // Modes set by chmod do not depend on the umask, and 0640 tells a kept mode from the usual 0644
  // of a newly made file.
  chmod((system + "/config.kor").c_str(), 0640);

  // The command word is in capitals here and in small letters elsewhere; both have to work.
  RunResult run = RunTool(system, {"TIME", "99"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // The expected contents differ from the old ones in this one byte, so the next check also proves
  // that the rest of the record is untouched.
  bytes[kPageLengthOffset] = 99;
  EXPECT_EQ(ReadFileBytes(system + "/config.kor"), bytes);
  EXPECT_EQ(ModeOf(system + "/config.kor"), 0640u);
  // Still the names in small letters: no second CONFIG.KOR in capitals has appeared beside them.
  EXPECT_EQ(Entries(system), (std::set<std::string>{"config.kor", "constant.kor"}));

  // Without arguments the tool shows the settings, here the 99 just written.
  RunResult shown = RunTool(system, {});
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_NE(shown.output.find(PlainLine("Page time    : 99 seconds")), std::string::npos)
      << shown.output;
  RemoveTree(root);
}

TEST(KorvcfgTool, NamesTheFilesAsTheyAreOnDisk) {
  const std::string root = MakeTempDirectory();
  const std::string system = root + "/bbs";
  mkdir(system.c_str(), 0755);
  RunResult made = RunTool(system, {"create"});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  EXPECT_EQ(made.output, PlainLine("Made " + system + "/CONFIG.KOR, page time 30 seconds") +
                             PlainLine("Made " + system + "/CONSTANT.KOR"));
  const std::string other = root + "/Other";
  mkdir(other.c_str(), 0755);
  // CONSTANT.KOR is deliberately not made, so one display covers both cases: a file that exists is
  // shown by its name on disk, config.kor, and one that is absent by its name in capitals.
  WriteFileBytes(other + "/config.kor", MakeConfigRecord(30));
  RunResult shown = RunTool(other, {});
  EXPECT_NE(shown.output.find(PlainLine("System path  : " + other + "/  (KOR=" + other + ")")),
            std::string::npos)
      << shown.output;
  EXPECT_NE(shown.output.find(PlainLine("CONFIG file  : " + other + "/config.kor, 6144 bytes")),
            std::string::npos)
      << shown.output;
  EXPECT_NE(shown.output.find(PlainLine("CONSTANT.KOR : " + other + "/CONSTANT.KOR, not found")),
            std::string::npos)
      << shown.output;
  // Setting the time works without a CONSTANT.KOR, and the message again has the name in small
  // letters.
  RunResult set = RunTool(other, {"time", "9"});
  EXPECT_EQ(set.output,
            PlainLine("Page time in " + other + "/config.kor set to 9 seconds (was 30)"));
  RemoveTree(root);
}

// dpkg's file lists, in a database of the test's own (DPKG_ADMINDIR).
TEST(KorvcfgTool, WarnsBeforeChangingAFileOfAPackage) {
  const std::string root = MakeTempDirectory();
  const std::string system = root + "/bbs";
  const std::string database = root + "/dpkg";
  MakeBbsAndDpkgDatabase(system, database);
  // This list claims CONSTANT.KOR, which a change of the page time does not touch, so the package
  // "other" must not turn up in the warning.
  WriteFileBytes(database + "/info/other.list", "/usr/bin/other\n" + system + "/CONSTANT.KOR\n");
  // The list's name carries the architecture, as dpkg writes it for some packages. The warning is
  // expected to name korvan-pager without the ":amd64".
  WriteFileBytes(database + "/info/korvan-pager:amd64.list",
                 "/.\n" + system + "\n" + system + "/CONFIG.KOR\n");
  // Holds the same path but is not a .list file. It stays in place when the list is removed
  // further down, where it must not cause a warning.
  WriteFileBytes(database + "/info/korvan-pager:amd64.md5sums", system + "/CONFIG.KOR\n");

  // KOR in another case and through a link: the file is the package's all the same.
  symlink(system.c_str(), (root + "/link").c_str());
  // The warning shows the path through the link, in its case on disk, although the list has the
  // path below bbs: the owner is found by the file reached, not by the spelling of KOR.
  RunResult set = RunTool(root + "/LINK", {"time", "45"}, false, database);
  EXPECT_EQ(set.exit_code, 0) << set.output;
  EXPECT_EQ(
      set.output,
      PlainLine("Warning: " + root + "/link/CONFIG.KOR belongs to the package korvan-pager;") +
          PlainLine("an upgrade may put it back. Copy the BBS folder to one of your own.") +
          PlainLine("Page time in " + root + "/link/CONFIG.KOR set to 45 seconds (was 30)"));
  EXPECT_EQ(ReadFileBytes(system + "/CONFIG.KOR"), MakeConfigRecord(45));

  // A BBS of the sysop's own whose CONFIG.KOR is a link to the package's:
  // the change goes through to the package's file, so it is warned of too.
  const std::string own = root + "/own";
  mkdir(own.c_str(), 0755);
  symlink((system + "/CONFIG.KOR").c_str(), (own + "/CONFIG.KOR").c_str());
  WriteFileBytes(own + "/CONSTANT.KOR", MakeConstantRecord());
  RunResult linked = RunTool(own, {"time", "50"}, false, database);
  // "was 45" is the value set through the other link above, so these runs depend on their order:
  // 30, 45, 50, then 47 and 46.
  EXPECT_EQ(linked.output,
            PlainLine("Warning: " + own + "/CONFIG.KOR belongs to the package korvan-pager;") +
                PlainLine("an upgrade may put it back. Copy the BBS folder to one of your own.") +
                PlainLine("Page time in " + own + "/CONFIG.KOR set to 50 seconds (was 45)"));
  EXPECT_TRUE(ReadFileBytes(system + "/CONFIG.KOR") == MakeConfigRecord(50));

  // No list names it, or no dpkg at all: no warning, no failure.
  for (const std::string& elsewhere : {database + "/../nodpkg", std::string("")}) {
    // The first round names a database that does not exist and sets 47. The second, marked by the
    // empty string, uses the real database once its list for the package is gone and sets 46.
    if (elsewhere.empty()) unlink((database + "/info/korvan-pager:amd64.list").c_str());
    RunResult quiet = RunTool(system, {"time", elsewhere.empty() ? "46" : "47"}, false,
                              elsewhere.empty() ? database : elsewhere);
    EXPECT_EQ(quiet.exit_code, 0) << quiet.output;
    EXPECT_EQ(quiet.output.find("Warning"), std::string::npos) << quiet.output;
  }
  RemoveTree(root);
}

// Among dpkg's lists a FIFO (no writer ever comes) and a link to
// /dev/zero (a line that never ends): neither is a list, neither holds
// the tool up.
TEST(KorvcfgTool, AListThatIsNoFileHoldsNothingUp) {
  const std::string root = MakeTempDirectory();
  const std::string system = root + "/bbs";
  const std::string database = root + "/dpkg";
  MakeBbsAndDpkgDatabase(system, database);
  // An assertion that stops the test, since without the FIFO the run would pass having proved
  // nothing.
  ASSERT_EQ(mkfifo((database + "/info/fifo.list").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (database + "/info/zero.list").c_str()), 0);
  WriteFileBytes(database + "/info/other.list", "/usr/bin/other\n");
  RunResult set = RunTool(system, {"time", "45"}, false, database);
  EXPECT_FALSE(set.timed_out);
  EXPECT_EQ(set.exit_code, 0) << set.output;
  // The whole output is compared, so a complaint about the two odd entries would fail here too.
  EXPECT_EQ(set.output,
            PlainLine("Page time in " + system + "/CONFIG.KOR set to 45 seconds (was 30)"));
  RemoveTree(root);
}

// CONFIG.KOR a link to a file on another file system (/dev/shm), which no
// rename can replace: the link and its file stay as they were, and the
// line says nothing changed, where a delete and rename made the link a
// private copy and called the shared file set.
TEST(KorvcfgTool, ALinkToAnotherFileSystemIsLeftAsItWas) {
  const std::string root = MakeTempDirectory();
  struct stat here = {};
  struct stat shm = {};
  // Different st_dev values mean different file systems, between which rename fails. The test also
  // has nothing to prove where the temporary directory itself lies on /dev/shm.
  if (stat(root.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    // GTEST_SKIP returns from the test, so the tree has to be removed before it.
    RemoveTree(root);
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // The process id keeps test runs at the same time from sharing one file.
  const std::string elsewhere = "/dev/shm/korvcfg-test-" + std::to_string(getpid());
  WriteFileBytes(elsewhere, MakeConfigRecord(30));
  const std::string system = root + "/bbs";
  mkdir(system.c_str(), 0755);
  WriteFileBytes(system + "/CONSTANT.KOR", MakeConstantRecord());
  ASSERT_EQ(symlink(elsewhere.c_str(), (system + "/CONFIG.KOR").c_str()), 0);
  RunResult set = RunTool(system, {"time", "45"});
  EXPECT_EQ(set.exit_code, 1) << set.output;
  EXPECT_NE(set.output.find("Cannot replace " + system + "/CONFIG.KOR"), std::string::npos)
      << set.output;
  EXPECT_NE(set.output.find(": left unchanged"), std::string::npos) << set.output;
  struct stat link = {};
  // lstat looks at the link itself; stat would follow it and could not tell a link from a private
  // copy.
  EXPECT_EQ(lstat((system + "/CONFIG.KOR").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(ReadFileBytes(elsewhere), MakeConfigRecord(30));
  EXPECT_EQ(Entries(system), (std::set<std::string>{"CONFIG.KOR", "CONSTANT.KOR"}));
  // This file lies outside root, so RemoveTree does not reach it.
  unlink(elsewhere.c_str());
  RemoveTree(root);
}

TEST(KorvcfgTool, ADirectoryItCannotWriteLeavesTheFileWhole) {
  const std::string root = MakeTempDirectory();
  const std::string system = root + "/bbs";
  mkdir(system.c_str(), 0755);
  WriteFileBytes(system + "/CONFIG.KOR", MakeConfigRecord(45));
  WriteFileBytes(system + "/CONSTANT.KOR", MakeConstantRecord());
  // The file itself may be written by anyone, which leaves the directory's modes as the reason for
  // the failure.
  chmod((system + "/CONFIG.KOR").c_str(), 0666);
  HandTreeToUnprivilegedUser(root);
  // Comes after the files are made, because 0555 takes away the right to add names to the
  // directory, even from its owner.
  chmod(system.c_str(), 0555);

  // Run as an unprivileged user, since root is not held back by the directory's modes.
  RunResult run = RunTool(system, {"time", "5"}, /*unprivileged=*/true);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("KORVCFG.$$$ (DOS error 5): nothing changed"), std::string::npos)
      << run.output;
  EXPECT_EQ(ReadFileBytes(system + "/CONFIG.KOR"), MakeConfigRecord(45));
  EXPECT_EQ(Entries(system), (std::set<std::string>{"CONFIG.KOR", "CONSTANT.KOR"}));

  // Run without dropping privileges, so the failure comes from the absent directory and not from
  // its modes: create makes the files but not the BBS directory.
  RunResult made = RunTool(root + "/nowhere", {"create"});
  EXPECT_EQ(made.exit_code, 1);
  EXPECT_NE(made.output.find("does not exist: make it, or set KOR"), std::string::npos);
  // Gives the write permission back so that the files can be deleted when the tests do not run as
  // root.
  chmod(system.c_str(), 0755);
  RemoveTree(root);
}

TEST(KorvcfgTool, ItsManualRendersWithoutWarningsAndNamesItsLines) {
  if (access("/usr/bin/man", X_OK) != 0) GTEST_SKIP() << "man is not installed";
  const std::string page = std::string(KOR_SOURCE_DIR) + "/man/korvcfg.1";
  for (const char* locale : {"C", "C.UTF-8"}) {
    RunOptions options;
    options.program = "/usr/bin/man";
    options.arguments = {"--warnings", "-l", page};
    // A fixed width keeps the layout independent of the terminal the tests are started from.
    options.environment = {"PATH=/usr/bin:/bin", std::string("LC_ALL=") + locale, "MANWIDTH=80"};
    RunResult run = RunProgram(options);
    EXPECT_EQ(run.exit_code, 0) << locale;
    // man sends the formatter's warnings to standard error, so any text there is a fault in the
    // page.
    EXPECT_EQ(run.error_output, "") << locale;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "EXIT STATUS",
                                "ENVIRONMENT", "FILES", "EXAMPLES"}) {
      // The newlines on both sides ask for a heading alone on its line at the left margin; the
      // same word within a sentence does not count.
      EXPECT_NE(run.output.find(std::string("\n") + section + "\n"), std::string::npos)
          << section << " in " << locale;
    }
  }
  // The tool's own words and files, as it prints and writes them.
  const std::string source = ReadFileBytes(page);
  for (const char* name : {"KORVCFG.$$$", "KORVAN_CONSOLE", "CONFIG.KOR", "CONSTANT.KOR", "6144",
                           "512", "2892", "KORVCFG.EXE"}) {
    // Looks in the page's source, where line filling and hyphenation cannot split a name.
    EXPECT_NE(source.find(name), std::string::npos) << name;
  }
}

}  // namespace
