// Start-up figure of korcplay: the wall time from starting the process to
// the first non-silent sample reaching the audio device. The device is
// SDL's disk driver writing into a FIFO that this program reads, so each
// sample is timestamped as it arrives. The page is ended with the key A as
// soon as the sound is there. Figures, not a test.
//
//   bench_korcplay_start <korcplay> [runs] [file.cmf]
//
// Without a file it plays a tune of its own whose first note starts at once.
// SDL_DISKAUDIODELAY is passed through when set (0: no device pacing).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/bbs_records.h"
#include "fixtures/cmf_writer.h"

namespace {

double NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    perror(path.c_str());
    exit(2);
  }
  fclose(file);
}

// A CMF file: one sustained organ-like instrument, then a chord that starts
// at tick 0 and is held for 30 seconds at 96 ticks a second (the second and
// third notes in running status).
std::string OwnTune() {
  CmfFileParts parts;
  parts.ticks_per_quarter = 48;
  parts.ticks_per_second = 96;
  parts.instruments = {
      CmfInstrumentRecord({0x21, 0x21, 0x12, 0x00, 0xF2, 0xF2, 0x14, 0x14, 0x00, 0x00, 0x06})};
  parts.events = {{0, CmfProgramChange(0, 0)},  {0, CmfNoteOn(0, 60, 100)},
                  {0, std::string("\x40\x64")}, {0, std::string("\x43\x64")},
                  {2880, CmfNoteOff(0, 60)},    {0, CmfEndOfTrack()}};
  return BuildCmfFile(parts);
}

// One run; the milliseconds to the first sample above the threshold, or -1.
double MeasureOnce(const std::string& korcplay, const std::string& work, const std::string& tune) {
  const std::string fifo = work + "/render.fifo";
  int keys[2];
  if (pipe(keys) != 0) return -1;
  std::vector<std::string> environment = {"KOR=" + work + "/bbs", "LC_ALL=C",
                                          "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + fifo};
  if (const char* delay = getenv("SDL_DISKAUDIODELAY")) {
    environment.push_back(std::string("SDL_DISKAUDIODELAY=") + delay);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const double start_ms = NowMs();
  pid_t child = fork();
  if (child == 0) {
    dup2(keys[0], 0);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    close(keys[0]);
    close(keys[1]);
    if (chdir(work.c_str()) != 0) _exit(127);
    char* argv[] = {const_cast<char*>(korcplay.c_str()), const_cast<char*>(tune.c_str()), nullptr};
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(keys[0]);

  int audio = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  double first_sound_ms = -1;
  bool key_sent = false;
  std::vector<uint8_t> buffer(1 << 16);
  bool odd_byte_pending = false;
  uint8_t odd_byte = 0;
  bool writer_seen = false;
  while (true) {
    pollfd wait_for_audio = {audio, POLLIN, 0};
    poll(&wait_for_audio, 1, 20);
    ssize_t got = read(audio, buffer.data(), buffer.size());
    if (got > 0) {
      writer_seen = true;
      size_t i = 0;
      if (odd_byte_pending) {
        int16_t sample = static_cast<int16_t>(odd_byte | (buffer[0] << 8));
        if (first_sound_ms < 0 && abs(sample) > 64) first_sound_ms = NowMs() - start_ms;
        odd_byte_pending = false;
        i = 1;
      }
      for (; i + 1 < static_cast<size_t>(got) && first_sound_ms < 0; i += 2) {
        int16_t sample = static_cast<int16_t>(buffer[i] | (buffer[i + 1] << 8));
        if (abs(sample) > 64) first_sound_ms = NowMs() - start_ms;
      }
      if (first_sound_ms < 0 && i < static_cast<size_t>(got)) {
        odd_byte_pending = true;
        odd_byte = buffer[i];
      }
    } else if (got == 0 && writer_seen) {
      break;  // the player closed the device
    }
    if (first_sound_ms >= 0 && !key_sent) {
      (void)!write(keys[1], "a", 1);
      key_sent = true;
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      child = -1;
      break;
    }
    if (NowMs() - start_ms > 10000) {  // no sound within 10 s
      kill(child, SIGTERM);
      break;
    }
  }
  close(audio);
  close(keys[1]);
  if (child > 0) waitpid(child, nullptr, 0);
  return first_sound_ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <korcplay> [runs] [file.cmf]\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  std::string korcplay = argv[1];
  if (korcplay[0] != '/') {
    char here[4096];
    if (getcwd(here, sizeof(here)) != nullptr) korcplay = std::string(here) + "/" + korcplay;
  }
  int runs = argc > 2 ? atoi(argv[2]) : 10;

  char work_template[] = "korcplay-start-XXXXXX";
  if (mkdtemp(work_template) == nullptr) {
    perror("mkdtemp");
    return 2;
  }
  char here[4096];
  std::string work = std::string(getcwd(here, sizeof(here))) + "/" + work_template;
  mkdir((work + "/bbs").c_str(), 0755);
  WriteFile(work + "/bbs/CONFIG.KOR", MakeConfigRecord(0));
  WriteFile(work + "/bbs/CONSTANT.KOR", MakeConstantRecord());
  std::string tune;
  if (argc > 3) {
    tune = argv[3];
    if (tune[0] != '/') tune = std::string(here) + "/" + tune;
  } else {
    tune = work + "/TUNE.CMF";
    WriteFile(tune, OwnTune());
  }
  if (mkfifo((work + "/render.fifo").c_str(), 0600) != 0) {
    perror("mkfifo");
    return 2;
  }

  std::vector<double> figures;
  for (int run = 0; run < runs; ++run) {
    double ms = MeasureOnce(korcplay, work, tune);
    if (ms < 0) {
      fprintf(stderr, "run %d: no sound within 10 s\n", run + 1);
      continue;
    }
    figures.push_back(ms);
  }
  unlink((work + "/render.fifo").c_str());
  unlink((work + "/bbs/CONFIG.KOR").c_str());
  unlink((work + "/bbs/CONSTANT.KOR").c_str());
  rmdir((work + "/bbs").c_str());
  if (argc <= 3) unlink(tune.c_str());
  rmdir(work.c_str());
  if (figures.empty()) return 1;
  std::sort(figures.begin(), figures.end());
  printf(
      "start to first non-silent sample over %zu runs: min %.1f ms, median %.1f ms, max %.1f ms\n",
      figures.size(), figures.front(), figures[figures.size() / 2], figures.back());
  return 0;
}
