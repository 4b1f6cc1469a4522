// korvconv when the host ends or limits it: whatever signal ends it, and
// whatever limit makes its write fail, no temporary file is left behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/voc_writer.h"
#include "tests/support/process_runner.h"

namespace {

std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return names;
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

bool HasTemporaryFile(const std::string& directory) {
  for (const std::string& name : Entries(directory)) {
    if (name[0] == '.') return true;
  }
  return false;
}

struct Converter {
  pid_t pid = -1;
  int error_output = -1;  // the read end of its standard error
};

// Starts korvconv -f in.voc out.voc in directory with standard error to a
// pipe; file_size_limit > 0 sets RLIMIT_FSIZE first.
Converter StartConverter(const std::string& directory, rlim_t file_size_limit = 0) {
  Converter converter;
  int error_pipe[2];
  if (pipe(error_pipe) != 0) return converter;
  const std::string program = BuildPath("korvconv");
  converter.pid = fork();
  if (converter.pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    const rlimit no_core = {0, 0};  // the signals that dump core leave no file here either
    setrlimit(RLIMIT_CORE, &no_core);
    if (file_size_limit > 0) {
      rlimit limit = {file_size_limit, file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    dup2(error_pipe[1], STDERR_FILENO);
    close(error_pipe[0]);
    close(error_pipe[1]);
    execl(program.c_str(), program.c_str(), "-f", "in.voc", "out.voc", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(error_pipe[1]);
  converter.error_output = error_pipe[0];
  return converter;
}

// Waits for the end (at most 60 seconds, then SIGKILL) and collects what
// it wrote on standard error.
int WaitForEnd(const Converter& converter, std::string* error_output) {
  char bytes[512];
  for (ssize_t got; (got = read(converter.error_output, bytes, sizeof(bytes))) > 0;) {
    error_output->append(bytes, static_cast<size_t>(got));
  }
  close(converter.error_output);
  int status = 0;
  for (long start = NowMs(); waitpid(converter.pid, &status, WNOHANG) == 0; usleep(2000)) {
    if (NowMs() - start > 60000) kill(converter.pid, SIGKILL);
  }
  return status;
}

class HostileConverter : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = MakeTempDirectory(); }
  void TearDown() override { RemoveTree(directory_); }
  std::string directory_;
};

// A second of tone played 10,000 times: hours of page sound, so the
// conversion is surely still running when the signal comes.
std::string EndlessInput() {
  return VocFileHeader() + VocRepeatBlock(9999) + VocToneChain(1.0, 22050, 32768, false) +
         VocEndRepeatBlock() + VocTerminator();
}

// The page sound being replaced stays as it was.
TEST_F(HostileConverter, EveryEndingSignalRemovesTheTemporaryFile) {
  WriteFileBytes(directory_ + "/in.voc", EndlessInput());
  WriteFileBytes(directory_ + "/out.voc", "the old page sound");
  const int signals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2,
                         SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGTRAP, SIGSYS,  SIGRTMIN};
  for (int signal_number : signals) {
    SCOPED_TRACE(strsignal(signal_number));
    Converter converter = StartConverter(directory_);
    ASSERT_GT(converter.pid, 0);
    for (long start = NowMs(); !HasTemporaryFile(directory_) && NowMs() - start < 10000;) {
      usleep(1000);
    }
    ASSERT_TRUE(HasTemporaryFile(directory_)) << "the conversion never began";
    kill(converter.pid, signal_number);
    std::string error_output;
    const int status = WaitForEnd(converter, &error_output);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    std::vector<std::string> left = Entries(directory_);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in.voc", "out.voc"}));
    EXPECT_EQ(ReadFileBytes(directory_ + "/out.voc"), "the old page sound");
  }
}

// A file size limit: the write fails with its own message and nothing is
// left, instead of SIGXFSZ killing the converter over its temporary file.
TEST_F(HostileConverter, AFileSizeLimitIsAFailedWriteThatLeavesNothing) {
  WriteFileBytes(directory_ + "/in.voc", VocToneFile(30.0, 11025));
  Converter converter = StartConverter(directory_, 200000);
  ASSERT_GT(converter.pid, 0);
  std::string error_output;
  const int status = WaitForEnd(converter, &error_output);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(error_output, "korvconv: cannot write out.voc: File too large\n");
  EXPECT_EQ(Entries(directory_), std::vector<std::string>{"in.voc"});
}

}  // namespace
