// Output checks and the temporary-file-then-rename write; see output_file.h.
#include "vocconv/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vocconv {
namespace {

// The temporary file a signal handler must remove. One conversion runs at a
// time, so one slot is enough; it is set before the file exists and cleared
// before it is renamed.
char PendingPath[PATH_MAX + 1];
volatile sig_atomic_t PendingSet = 0;

void RemovePendingAndDie(int signal_number) {
  if (PendingSet) unlink(PendingPath);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Every signal that would end the converter and that a handler can catch:
// the temporary file goes first, then the signal takes its usual course.
// The real-time signals are added at run time.
const int kEndingSignals[] = {SIGINT,    SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2,
                              SIGALRM,   SIGXCPU, SIGVTALRM, SIGPROF, SIGTRAP, SIGSYS,  SIGPWR,
                              SIGSTKFLT, SIGIO,   SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};

void AddEndingSignals(sigset_t* set) {
  for (int signal_number : kEndingSignals) sigaddset(set, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(set, signal_number);
  }
}

void InstallCleanupHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // A file size limit makes the write fail ("File too large") instead of
  // killing the converter with the temporary file left behind.
  signal(SIGXFSZ, SIG_IGN);
  sigset_t ending;
  sigemptyset(&ending);
  AddEndingSignals(&ending);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&ending, signal_number) != 1) continue;
    struct sigaction action = {};
    struct sigaction previous = {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;  // left ignored, as the caller set it
    action.sa_handler = RemovePendingAndDie;
    sigfillset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

void SetPending(const std::string& path) {
  PendingSet = 0;
  size_t length = path.size() < PATH_MAX ? path.size() : PATH_MAX;
  memcpy(PendingPath, path.data(), length);
  PendingPath[length] = '\0';
  PendingSet = 1;
}

void ClearPending() {
  PendingSet = 0;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool CheckOutputTarget(const std::string& input_path, const std::string& output_path, bool force,
                       std::string* error) {
  struct stat input_status;
  struct stat output_status;
  if (lstat(output_path.c_str(), &output_status) != 0) {
    if (errno == ENOENT) return true;
    *error = "cannot write " + output_path + ": " + strerror(errno);
    return false;
  }
  if (S_ISLNK(output_status.st_mode) && stat(output_path.c_str(), &output_status) != 0) {
    *error = "cannot write " + output_path + ": " +
             (errno == ENOENT ? std::string("it is a link to nothing") : strerror(errno));
    return false;
  }
  if (stat(input_path.c_str(), &input_status) == 0 && input_status.st_dev == output_status.st_dev &&
      input_status.st_ino == output_status.st_ino) {
    *error = "cannot write " + output_path + ": it is the input file";
    return false;
  }
  if (S_ISDIR(output_status.st_mode)) {
    *error = "cannot write " + output_path + ": " + strerror(EISDIR);
    return false;
  }
  if (!S_ISREG(output_status.st_mode)) {
    // A device, a FIFO or a socket: replacing it would destroy it.
    *error = "cannot write " + output_path + ": it is not a regular file";
    return false;
  }
  if (!force) {
    *error = "cannot write " + output_path + ": it exists (--force replaces it)";
    return false;
  }
  return true;
}

PendingOutput::~PendingOutput() {
  Abandon();
}

bool PendingOutput::Create(const std::string& output_path, std::string* error) {
  InstallCleanupHandlers();
  output_path_ = output_path;
  // A link to a file is written through: the file it names is replaced,
  // and the link stays.
  target_path_ = output_path;
  struct stat link_status;
  if (lstat(output_path.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
    char* resolved = realpath(output_path.c_str(), nullptr);
    if (resolved == nullptr) {
      *error = "cannot write " + output_path + ": " + strerror(errno);
      return false;
    }
    target_path_ = resolved;
    free(resolved);
  }
  replaces_file_ = stat(target_path_.c_str(), &replaced_) == 0 && S_ISREG(replaced_.st_mode);
  std::string pattern = DirectoryOf(target_path_) + "/." + BaseNameOf(target_path_) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Signals wait while the name is chosen and recorded, so a handler never
  // misses a file that exists.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  AddEndingSignals(&blocked);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0 && errno == ENAMETOOLONG) {
    // The output's own name is as long as the folder allows: a short
    // temporary name instead.
    std::string short_pattern = DirectoryOf(target_path_) + "/.korvconv.XXXXXX";
    name.assign(short_pattern.begin(), short_pattern.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
  }
  int create_errno = errno;
  if (fd_ >= 0) {
    temporary_path_ = name.data();
    SetPending(temporary_path_);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd_ < 0) {
    *error = "cannot write " + output_path + ": " + strerror(create_errno);
    return false;
  }
  return true;
}

bool PendingOutput::Write(const uint8_t* bytes, size_t length_bytes, std::string* error) {
  while (length_bytes > 0) {
    ssize_t written = write(fd_, bytes, length_bytes);
    if (written < 0) {
      if (errno == EINTR) continue;
      *error = "cannot write " + output_path_ + ": " + strerror(errno);
      return false;
    }
    bytes += written;
    length_bytes -= static_cast<size_t>(written);
  }
  return true;
}

bool PendingOutput::WriteAt(uint64_t position, const uint8_t* bytes, size_t length_bytes,
                            std::string* error) {
  while (length_bytes > 0) {
    ssize_t written = pwrite(fd_, bytes, length_bytes, static_cast<off_t>(position));
    if (written < 0) {
      if (errno == EINTR) continue;
      *error = "cannot write " + output_path_ + ": " + strerror(errno);
      return false;
    }
    bytes += written;
    position += static_cast<uint64_t>(written);
    length_bytes -= static_cast<size_t>(written);
  }
  return true;
}

bool PendingOutput::Commit(std::string* error) {
  mode_t mask = umask(0);
  umask(mask);
  mode_t mode = 0666 & ~mask;
  if (replaces_file_) {
    // The replaced file's owner and group where this process may give
    // them (the group alone when not the owner), and its permissions,
    // never wider: set-id bits are not carried over.
    if (fchown(fd_, replaced_.st_uid, replaced_.st_gid) != 0) {
      (void)!fchown(fd_, static_cast<uid_t>(-1), replaced_.st_gid);
    }
    mode = replaced_.st_mode & 0777;
  }
  if (fsync(fd_) != 0 || fchmod(fd_, mode) != 0) {
    *error = "cannot write " + output_path_ + ": " + strerror(errno);
    return false;
  }
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    *error = "cannot write " + output_path_ + ": " + strerror(errno);
    return false;
  }
  if (rename(temporary_path_.c_str(), target_path_.c_str()) != 0) {
    *error = "cannot write " + output_path_ + ": " + strerror(errno);
    return false;
  }
  ClearPending();
  temporary_path_.clear();
  return true;
}

void PendingOutput::Abandon() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temporary_path_.empty()) {
    unlink(temporary_path_.c_str());
    ClearPending();
    temporary_path_.clear();
  }
}

}  // namespace vocconv
