// Figures for the voice player, measured on the built korvplay as a BBS
// runs it (never pass/fail; the goals are printed beside the figures):
//
//   cpu     user+system time as a share of wall time while a 10 s page plays
//   start   process start to the first non-silent sample the device receives
//   memory  maximum resident set for a 100 KB and a 500 MB VOC file
//   key     key byte sent to the last non-silent sample rendered
//   gaps    silent frames inserted at buffer boundaries in a 60 s file
//
// Usage: bench_korvplay_bench [cpu|start|memory|key|gaps|all]
// The program, CT-VOICE.DRV and this benchmark sit together in the build
// directory. Work files (a BBS directory, the sounds, the renders, the
// 500 MB file) go to a fresh directory under $TMPDIR and are removed after.
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/voc_writer.h"
#include "formats/voc.h"

namespace {

constexpr uint32_t kRateHz = 44100;
constexpr uint32_t kFrameBytes = 4;  // 16-bit stereo: the device format, no conversion
constexpr uint32_t kPeriodFrames = 1024;

double NowSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

std::string Directory(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

std::string BuildDirectory() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return ".";
  self[length] = '\0';
  return Directory(self);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    perror(path.c_str());
    exit(1);
  }
  fclose(file);
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char chunk[1 << 16];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.append(chunk, got);
  fclose(file);
  return bytes;
}

// --- VOC files: header, one type 9 block (44,100 Hz, 16-bit, stereo, PCM),
// then continuation blocks of the given sizes in turn --------------------------
// Sample of frame i: never 0 in either channel, so silence in a render is
// always something the player or the driver inserted.
void PutFrame(std::string* data, uint64_t i, bool constant) {
  int16_t left = constant ? 12000 : static_cast<int16_t>(1000 + (i * 7919) % 20000);
  int16_t right = constant ? -12000 : static_cast<int16_t>(-1000 - (i * 104729) % 20000);
  data->append(VocU16(static_cast<uint16_t>(left)));
  data->append(VocU16(static_cast<uint16_t>(right)));
}

// Data bytes of the continuation blocks, in turn. The mixed sizes make the
// walker cut blocks at most buffer ends, and leave one buffer in six with a
// single 1,000-byte block (250 frames, less than a device period), because
// the 32,760-byte block behind it does not fit.
const std::vector<uint32_t> kMixedBlocks = {20000, 7000, 13000, 32000, 1000, 32760};
const std::vector<uint32_t> kEvenBlocks = {8000};

// Writes a file of seconds of sound (or of about total_bytes when nonzero);
// answers the number of frames of sound in it.
uint64_t WriteVoc(const std::string& path, double seconds, bool constant, uint64_t total_bytes = 0,
                  const std::vector<uint32_t>& sizes = kMixedBlocks) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    perror(path.c_str());
    exit(1);
  }
  uint64_t frames = total_bytes != 0 ? total_bytes / kFrameBytes : uint64_t(seconds * kRateHz);
  std::string out = VocFileHeader();
  uint64_t frame = 0;
  for (size_t b = 0; frame < frames; ++b) {
    uint64_t take = std::min<uint64_t>(sizes[b % sizes.size()] / kFrameBytes, frames - frame);
    std::string data;
    data.reserve(take * kFrameBytes);
    for (uint64_t i = 0; i < take; ++i) PutFrame(&data, frame + i, constant);
    frame += take;
    if (b == 0) {
      out += VocNewFormatBlock(kRateHz, 16, 2, kVocCodecPcm16, data);
    } else {
      out += VocContinuationBlock(data);
    }
    if (out.size() > (1u << 22)) {
      fwrite(out.data(), 1, out.size(), file);
      out.clear();
    }
  }
  fwrite(out.data(), 1, out.size(), file);
  fclose(file);
  return frames;
}

// --- A page run ----------------------------------------------------------------
struct Work {
  std::string root;
  std::string build = BuildDirectory();
  Work() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : P_tmpdir) + "/korvplay-bench-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
      perror("mkdtemp");
      exit(1);
    }
    root = name.data();
    mkdir((root + "/bbs").c_str(), 0755);
    std::string config(6144, '\0');
    WriteFile(root + "/bbs/CONFIG.KOR", config);
    WriteFile(root + "/bbs/CONSTANT.KOR", std::string(512, '\0'));
  }
  ~Work() {
    std::string command = "rm -rf '" + root + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", root.c_str());
  }
  void PageLength(uint8_t seconds) {
    std::string config(6144, '\0');
    config[2892] = static_cast<char>(seconds);
    WriteFile(root + "/bbs/CONFIG.KOR", config);
  }
};

struct Run {
  pid_t pid = -1;
  int key_fd = -1;  // write end of the keyboard pipe, -1 for /dev/null input
  double started = 0;
};

struct Ended {
  int exit_code = -1;
  double wall_s = 0, user_s = 0, system_s = 0;
  long max_rss_kb = 0;
};

Run Start(const Work& work, const std::string& sound, std::vector<std::string> environment,
          bool keyboard_pipe) {
  environment.push_back("KOR=" + work.root + "/bbs");
  environment.push_back("PATH=" + work.build);
  environment.push_back("LC_ALL=C");
  int keys[2] = {-1, -1};
  if (keyboard_pipe && pipe(keys) != 0) exit(1);
  Run run;
  run.started = NowSeconds();
  run.pid = fork();
  if (run.pid == 0) {
    int input = keyboard_pipe ? keys[0] : open("/dev/null", O_RDONLY);
    dup2(input, 0);
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    if (chdir(work.root.c_str()) != 0) _exit(127);
    std::vector<char*> env;
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    std::string program = work.build + "/korvplay";
    char* argv[] = {program.data(), const_cast<char*>(sound.c_str()), nullptr};
    execve(program.c_str(), argv, env.data());
    _exit(127);
  }
  if (keyboard_pipe) {
    close(keys[0]);
    run.key_fd = keys[1];
  }
  return run;
}

Ended Finish(Run* run) {
  Ended ended;
  int status = 0;
  rusage usage{};
  wait4(run->pid, &status, 0, &usage);
  ended.wall_s = NowSeconds() - run->started;
  if (run->key_fd >= 0) close(run->key_fd);
  ended.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  ended.user_s = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
  ended.system_s = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  ended.max_rss_kb = usage.ru_maxrss;
  return ended;
}

std::vector<std::string> Disk(const std::string& render, int delay_ms) {
  std::vector<std::string> env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + render};
  if (delay_ms >= 0) env.push_back("SDL_DISKAUDIODELAY=" + std::to_string(delay_ms));
  return env;
}

bool SilentFrame(const std::string& render, size_t frame) {
  return memcmp(render.data() + frame * kFrameBytes, "\0\0\0\0", kFrameBytes) == 0;
}

// --- The benchmarks --------------------------------------------------------------
void BenchCpu() {
  Work work;
  WriteVoc(work.root + "/TEN.VOC", 10.0, false);
  struct Setting {
    const char* what;
    std::vector<std::string> env;
    bool keyboard_pipe;
  };
  const Setting settings[] = {
      {"dummy driver, keyboard an open silent pipe", {"SDL_AUDIODRIVER=dummy"}, true},
      {"dummy driver, keyboard at end of file (/dev/null)", {"SDL_AUDIODRIVER=dummy"}, false},
      {"disk driver at the device pace, open pipe", Disk(work.root + "/r.raw", -1), true},
  };
  printf("cpu: a 10 s page played to its end (goal <= 1 %% of one core)\n");
  for (const Setting& s : settings) {
    Run run = Start(work, "TEN.VOC", s.env, s.keyboard_pipe);
    Ended e = Finish(&run);
    printf("  %-52s wall %.2f s  user %.3f s  sys %.3f s  = %.2f %% of a core  (exit %d)\n", s.what,
           e.wall_s, e.user_s, e.system_s, 100.0 * (e.user_s + e.system_s) / e.wall_s, e.exit_code);
  }
}

void BenchStart() {
  Work work;
  WriteVoc(work.root + "/TONE.VOC", 2.0, true);
  work.PageLength(1);
  std::vector<double> figures;
  for (int i = 0; i < 7; ++i) {
    std::string render = work.root + "/start.raw";
    unlink(render.c_str());
    Run run = Start(work, "TONE.VOC", Disk(render, 1), true);
    double seen = -1;
    size_t scanned = 0;
    int fd = -1;
    while (seen < 0 && NowSeconds() - run.started < 5) {
      if (fd < 0) fd = open(render.c_str(), O_RDONLY);
      char chunk[65536];
      ssize_t got = fd < 0 ? 0 : pread(fd, chunk, sizeof(chunk), scanned);
      for (ssize_t b = 0; b < got; ++b) {
        if (chunk[b] != 0) {
          seen = NowSeconds() - run.started;
          break;
        }
      }
      if (got > 0) scanned += got;
      if (got <= 0) usleep(100);
    }
    if (fd >= 0) close(fd);
    kill(run.pid, SIGTERM);
    Finish(&run);
    figures.push_back(seen * 1000);
  }
  std::sort(figures.begin(), figures.end());
  printf("start: process start to the first non-silent sample in the device's file\n");
  printf(
      "  disk driver, 1 ms periods: median %.1f ms, min %.1f, max %.1f over %zu runs"
      " (goal < 30 ms)\n",
      figures[figures.size() / 2], figures.front(), figures.back(), figures.size());
}

void BenchMemory() {
  Work work;
  printf("memory: maximum resident set, each file played to its end (goal: equal within 1 MB)\n");
  struct Size {
    const char* what;
    uint64_t bytes;
  };
  const Size sizes[] = {{"100 KB", 100 * 1000}, {"500 MB", 500ull * 1000 * 1000}};
  for (const Size& s : sizes) {
    std::string sound = work.root + "/BIG.VOC";
    double made = NowSeconds();
    uint64_t frames = WriteVoc(sound, 0, false, s.bytes);
    made = NowSeconds() - made;
    Run run = Start(work, "BIG.VOC", Disk("/dev/null", 0), false);
    Ended e = Finish(&run);
    printf(
        "  %-7s VOC (%6.0f s of sound, written in %.1f s): max RSS %ld KB, wall %.1f s, exit %d\n",
        s.what, double(frames) / kRateHz, made, e.max_rss_kb, e.wall_s, e.exit_code);
    unlink(sound.c_str());
  }
}

void BenchKey() {
  Work work;
  WriteVoc(work.root + "/LONG.VOC", 30.0, true);
  std::vector<double> figures;
  for (int i = 0; i < 5; ++i) {
    std::string render = work.root + "/key.raw";
    unlink(render.c_str());
    Run run = Start(work, "LONG.VOC", Disk(render, -1), true);
    usleep(1500 * 1000 + i * 7000);
    struct stat before;
    if (stat(render.c_str(), &before) != 0) before.st_size = 0;
    if (write(run.key_fd, "A", 1) != 1) perror("key");
    Finish(&run);
    std::string bytes = ReadFile(render);
    size_t frames = bytes.size() / kFrameBytes;
    size_t last = frames;
    while (last > 0 && SilentFrame(bytes, last - 1)) --last;
    double after_key = double(last) - double(before.st_size / kFrameBytes);
    figures.push_back(after_key);
  }
  std::sort(figures.begin(), figures.end());
  printf("key: frames of sound the device still received after the key byte was sent\n");
  printf(
      "  disk driver at the device pace: median %.0f frames (%.1f ms), max %.0f (%.1f ms);"
      " goal <= one period, %u frames (%.1f ms)\n",
      figures[figures.size() / 2], figures[figures.size() / 2] * 1000 / kRateHz, figures.back(),
      figures.back() * 1000 / kRateHz, kPeriodFrames, kPeriodFrames * 1000.0 / kRateHz);
}

void BenchGaps() {
  struct Pattern {
    const char* what;
    const std::vector<uint32_t>* sizes;
  };
  const Pattern patterns[] = {{"blocks of 8,000 bytes", &kEvenBlocks},
                              {"mixed blocks, some buffers under a period", &kMixedBlocks}};
  printf("gaps: a 60 s file of many buffers rendered by the disk driver at the device pace\n");
  for (const Pattern& pattern : patterns) {
    Work work;
    std::string sound = work.root + "/SIXTY.VOC";
    uint64_t frames = WriteVoc(sound, 60.0, false, 0, *pattern.sizes);
    std::string render = work.root + "/gaps.raw";
    Run run = Start(work, "SIXTY.VOC", Disk(render, -1), false);
    Ended e = Finish(&run);
    std::string bytes = ReadFile(render);
    size_t total = bytes.size() / kFrameBytes;
    size_t first = 0;
    while (first < total && SilentFrame(bytes, first)) ++first;
    size_t last = total;
    while (last > first && SilentFrame(bytes, last - 1)) --last;
    size_t silent_inside = 0;
    size_t gaps = 0;
    for (size_t f = first; f < last; ++f) {
      bool silent = SilentFrame(bytes, f);
      silent_inside += silent;
      gaps += silent && !SilentFrame(bytes, f - 1);
    }
    printf(
        "  %-42s sound frames %zu of %llu; inserted: %zu silent frames in %zu gaps"
        " (goal 0; wall %.1f s, exit %d)\n",
        pattern.what, last - first, static_cast<unsigned long long>(frames), silent_inside, gaps,
        e.wall_s, e.exit_code);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string which = argc > 1 ? argv[1] : "all";
  bool all = which == "all";
  if (all || which == "cpu") BenchCpu();
  if (all || which == "start") BenchStart();
  if (all || which == "memory") BenchMemory();
  if (all || which == "key") BenchKey();
  if (all || which == "gaps") BenchGaps();
  return 0;
}
