// Runs a built program as the BBS would and collects what it did. One
// child process, its output read through pipes (or the master side of a
// pseudo-terminal), keys written on a schedule, an optional signal, and a
// hard time-out so a hung program fails its test instead of the suite.
#include "tests/support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "fixtures/bbs_records.h"
#include "tests/support/unprivileged.h"

long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Compares field by field, because a memcmp of the whole struct could also compare padding bytes.
bool SameTerminalSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

namespace {

// Reads until nothing is waiting, so the descriptor must be non-blocking or the caller's loop
// would stall here. With nothing left for now, open stays true; it turns false only when no more
// can come.
void ReadAvailable(int fd, std::string* into, bool* open) {
  char chunk[65536];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      into->append(chunk, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    *open = false;  // end of file, or EIO on a pty whose other side is gone
    return;
  }
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // the program closed its input: the rest is lost, as on a real line
    done += static_cast<size_t>(put);
  }
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

RunResult RunProgram(const RunOptions& options) {
  RunResult result;
  int input_pipe[2] = {-1, -1};
  int output_pipe[2] = {-1, -1};
  int error_pipe[2] = {-1, -1};
  int master = -1;
  int slave = -1;
  termios before{};

  if (pipe(error_pipe) != 0) return result;
  if (options.use_pty) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
    // The program's bytes arrive unchanged: no CR insertion by the line discipline.
    termios settings;
    tcgetattr(slave, &settings);
    settings.c_oflag &= ~OPOST;
    tcsetattr(slave, TCSANOW, &settings);
    // Taken after OPOST is cleared, so the comparison at the end shows only what the program
    // changed.
    tcgetattr(slave, &before);
  } else {
    if (pipe(input_pipe) != 0 || pipe(output_pipe) != 0) return result;
  }

  std::vector<std::string> argv_text;
  argv_text.push_back(options.program);
  for (const std::string& argument : options.arguments) argv_text.push_back(argument);
  std::vector<char*> argv;
  // Pointers are taken only once argv_text is complete, since a later push_back could move the
  // strings. The same goes for env_text, and both must live until execve.
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = options.environment;
  std::vector<char*> envp;
  for (std::string& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);

  long start_ms = NowMs();
  pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    if (options.use_pty) {
      // A new session has no controlling terminal, which TIOCSCTTY needs in order to make the pty
      // slave the child's own.
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      close(master);
      close(slave);
    } else {
      // Gives the child a process group apart from the test's.
      setpgid(0, 0);
      dup2(input_pipe[0], 0);
      dup2(output_pipe[1], 1);
      close(input_pipe[0]);
      // The child must drop its copy of the writing end, or it would never see the end of its own
      // input.
      close(input_pipe[1]);
      close(output_pipe[0]);
      close(output_pipe[1]);
    }
    dup2(error_pipe[1], 2);
    close(error_pipe[0]);
    close(error_pipe[1]);
    // Privileges go before chdir, so access to the directory is checked as the ordinary user. Exit
    // codes 125, 126 and 127 tell which step failed, and _exit keeps the child from flushing
    // output buffers copied from the test.
    if (options.unprivileged && !DropToUnprivilegedUser()) _exit(125);
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
      _exit(126);
    }
    // execve does not search PATH, and a relative program path is resolved from the new working
    // directory.
    execve(options.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }

  // While the parent held a writing end open, the pipe would never report its end and the loop
  // below could not finish in pipe mode.
  close(error_pipe[1]);
  int output_fd;
  int keys_fd;
  if (options.use_pty) {
    output_fd = master;
    keys_fd = master;
  } else {
    close(input_pipe[0]);
    close(output_pipe[1]);
    output_fd = output_pipe[0];
    keys_fd = input_pipe[1];
  }
  SetNonBlocking(output_fd);
  SetNonBlocking(error_pipe[0]);

  bool output_open = true;
  bool error_open = true;
  bool exited = false;
  bool signal_sent = false;
  size_t next_key = 0;
  long cue_ms = options.cue.empty() ? start_ms : -1;  // when the cue appeared
  long next_key_at = 0;
  int status = 0;

  // Each pass looks for the cue, sends what is due, checks the time-out, collects the exit status
  // and drains the output. Keys and signal wait while cue_ms is -1.
  for (;;) {
    long now = NowMs();
    if (cue_ms < 0 && result.output.find(options.cue) != std::string::npos) cue_ms = now;
    // Runs once, when the cue is known: next_key_at is 0 only until the first stroke has its time.
    if (cue_ms >= 0 && next_key == 0 && next_key_at == 0 && !options.keys.empty()) {
      next_key_at = cue_ms + options.keys[0].delay_ms;
    }
    while (cue_ms >= 0 && next_key < options.keys.size() && now >= next_key_at) {
      WriteAll(keys_fd, options.keys[next_key].bytes);
      ++next_key;
      // Counts from when the previous stroke was really sent, so a late pass shifts the later
      // strokes instead of bunching them. Strokes with delay 0 go out in the same pass.
      if (next_key < options.keys.size()) next_key_at = now + options.keys[next_key].delay_ms;
    }
    // With no keys this holds on the first pass, so the input is closed at once, without waiting
    // for the cue.
    if (!options.use_pty && next_key == options.keys.size() && options.close_input_after_keys &&
        keys_fd >= 0) {
      close(keys_fd);
      keys_fd = -1;
    }
    if (!signal_sent && options.signal_after_ms >= 0 && cue_ms >= 0 &&
        now - cue_ms >= options.signal_after_ms) {
      kill(child, options.signal_number);
      signal_sent = true;
    }
    // After the kill the loop goes on, so that waitpid still collects the child and the output
    // written before it is kept.
    if (!exited && now - start_ms >= options.timeout_ms) {
      kill(child, SIGKILL);
      result.timed_out = true;
    }
    if (!exited) {
      pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child) exited = true;
    }
    if (exited) {
      // The program may have written between the last read and its exit, so both streams are
      // drained once more before the loop can end.
      if (output_open) ReadAvailable(output_fd, &result.output, &output_open);
      if (error_open) ReadAvailable(error_pipe[0], &result.error_output, &error_open);
      // A pty master never sees the end while this process holds the slave:
      // once the child is gone, what could be read has been read.
      if (options.use_pty || (!output_open && !error_open)) break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (output_open) fds[count++] = {output_fd, POLLIN, 0};
    if (error_open) fds[count++] = {error_pipe[0], POLLIN, 0};
    // The 2 ms limit keeps strokes, signal and time-out on schedule while the program is silent.
    // With both streams closed, count is 0 and this is just a short sleep.
    poll(fds, count, 2);
    if (output_open) ReadAvailable(output_fd, &result.output, &output_open);
    if (error_open) ReadAvailable(error_pipe[0], &result.error_output, &error_open);
  }

  result.elapsed_ms = NowMs() - start_ms;
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.term_signal = WTERMSIG(status);
  }
  if (options.use_pty) {
    termios after{};
    // The slave was kept open in this process so that its settings can still be read after the
    // child is gone.
    tcgetattr(slave, &after);
    result.terminal_restored = SameTerminalSettings(before, after);
    close(slave);
    close(master);
  } else {
    if (keys_fd >= 0) close(keys_fd);
    close(output_fd);
  }
  close(error_pipe[0]);
  return result;
}

// A TMPDIR that is set but empty counts as unset. mkdtemp replaces the X's in place, hence the
// writable, null-terminated buffer. Returns an empty string on failure.
std::string MakeTempDirectory() {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kor-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return std::string();
  return std::string(buffer.data());
}

void RemoveTree(const std::string& path) {
  // An empty path is what a failed MakeTempDirectory returns, so there is nothing to remove.
  if (path.empty() || path == "/") return;
  pid_t child = fork();
  if (child == 0) {
    // No shell is involved, so spaces and wildcards in the path stay literal, and -- stops a
    // leading dash from being read as an option.
    execlp("rm", "rm", "-rf", "--", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status;
  if (child > 0) waitpid(child, &status, 0);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string MakeTempBbs(unsigned page_length_seconds) {
  const std::string root = MakeTempDirectory();
  mkdir((root + "/bbs").c_str(), 0755);
  mkdir((root + "/page").c_str(), 0755);
  WriteFileBytes(root + "/bbs/CONFIG.KOR", MakeConfigRecord(page_length_seconds));
  WriteFileBytes(root + "/bbs/CONSTANT.KOR", MakeConstantRecord());
  return root;
}

std::string BuildPath(const std::string& name) {
  return std::string(KOR_BUILD_DIR) + "/" + name;
}
