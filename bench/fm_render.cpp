// FM render speed: plays a CMF file offline through the sequencer and the
// emulated chip, as fast as they go, and prints how many times faster than
// real time that is. No audio device, no pacing.
//
//   bench_fm_render <file.cmf> [seconds]
//
// seconds caps the music rendered (default: the whole tune, at most 600 s).
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drivers/audio/audio_output.h"
#include "drivers/fm/fm_engine.h"
#include "drivers/fm/opl_chip.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <file.cmf> [seconds]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (image.empty()) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  double limit_seconds = argc > 2 ? atof(argv[2]) : 600.0;
  uint64_t limit_frames =
      static_cast<uint64_t>(limit_seconds * static_cast<double>(kAudioOutputRateHz));

  NukedOplChip chip;
  static FmEngine engine;
  FmEngineInit(&engine, &chip);
  if (!FmEnginePlayCmfImage(&engine, image.data(), static_cast<uint32_t>(image.size()))) {
    fprintf(stderr, "%s is not a playable CMF file\n", argv[1]);
    return 1;
  }

  std::vector<int16_t> period(kAudioOutputPeriodFrames * kAudioOutputChannels);
  uint64_t frames = 0;
  int64_t checksum = 0;
  auto start = std::chrono::steady_clock::now();
  while (SequencerIsPlaying(&engine.sequencer) && frames < limit_frames) {
    FmEngineRender(&engine, period.data(), kAudioOutputPeriodFrames);
    frames += kAudioOutputPeriodFrames;
    checksum += period[0] + period[period.size() - 1];
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double music_seconds = static_cast<double>(frames) / static_cast<double>(kAudioOutputRateHz);

  printf("file            %s\n", argv[1]);
  printf("music rendered  %.1f s\n", music_seconds);
  printf("wall time       %.3f s\n", elapsed);
  printf("speed           %.1f x real time\n", music_seconds / elapsed);
  printf("core share      %.2f %% of one core while playing\n", 100.0 * elapsed / music_seconds);
  printf("(checksum %lld)\n", static_cast<long long>(checksum));
  return 0;
}
