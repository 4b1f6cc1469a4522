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
char g_pending_path[PATH_MAX + 1];
volatile sig_atomic_t g_pending_set = 0;

void RemovePendingAndDie(int signal_number) {
  if (g_pending_set) unlink(g_pending_path);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void InstallCleanupHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action = {};
    struct sigaction previous = {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;  // left ignored, as the caller set it
    action.sa_handler = RemovePendingAndDie;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

void SetPending(const std::string& path) {
  g_pending_set = 0;
  size_t length = path.size() < PATH_MAX ? path.size() : PATH_MAX;
  memcpy(g_pending_path, path.data(), length);
  g_pending_path[length] = '\0';
  g_pending_set = 1;
}

void ClearPending() {
  g_pending_set = 0;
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
  if (stat(output_path.c_str(), &output_status) != 0) {
    if (errno == ENOENT) return true;
    *error = "cannot write " + output_path + ": " + strerror(errno);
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
  std::string pattern = DirectoryOf(output_path) + "/." + BaseNameOf(output_path) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Signals wait while the name is chosen and recorded, so a handler never
  // misses a file that exists.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  fd_ = mkostemp(name.data(), O_CLOEXEC);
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

bool PendingOutput::Commit(std::string* error) {
  mode_t mask = umask(0);
  umask(mask);
  if (fsync(fd_) != 0 || fchmod(fd_, 0666 & ~mask) != 0) {
    *error = "cannot write " + output_path_ + ": " + strerror(errno);
    return false;
  }
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    *error = "cannot write " + output_path_ + ": " + strerror(errno);
    return false;
  }
  if (rename(temporary_path_.c_str(), output_path_.c_str()) != 0) {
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
