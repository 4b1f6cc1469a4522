// The audio output's front: which device opens, the driver's render
// function it calls, and the close that waits for the driver's tail and is
// bounded whatever the device does. The devices themselves are
// sdl_output.cpp and server_output.cpp.
#include "drivers/audio/audio_output.h"

#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "drivers/audio/audio_backend.h"

namespace {

enum AudioDevice : uint8_t { kNoDevice, kSdlDevice, kServerDevice };

struct AudioOutputState {
  AudioDevice device = kNoDevice;
  AudioRenderFunction render = nullptr;
  AudioPendingFunction pending = nullptr;
  void* context = nullptr;
  uint32_t rate_hz = kAudioOutputRateHz;
};

AudioOutputState Output;

// Periods rendered, so the close can sleep until the next one instead of
// polling: the audio thread counts each and wakes a waiting close.
struct PeriodCount {
  std::mutex mutex;
  std::condition_variable rendered;
  uint64_t count = 0;
};

PeriodCount Periods;

void Lock() {
  if (Output.device == kSdlDevice) SdlOutputLock();
  if (Output.device == kServerDevice) ServerOutputLock();
}

void Unlock() {
  if (Output.device == kSdlDevice) SdlOutputUnlock();
  if (Output.device == kServerDevice) ServerOutputUnlock();
}

bool Named(const char* text, size_t length, const char* name) {
  return length == strlen(name) && strncmp(text, name, length) == 0;
}

bool OpenOutput(AudioRenderFunction render, AudioPendingFunction pending, void* context,
                bool with_drain) {
  if (Output.device != kNoDevice) {
    Lock();
    Output.render = render;
    Output.pending = pending;
    Output.context = context;
    Unlock();
    return true;
  }
  // Set before the device starts: its first period already renders.
  Output.render = render;
  Output.pending = pending;
  Output.context = context;
  const AudioOutputChoice choice =
      AudioOutputChoiceFor(getenv("KORVAN_AUDIO_OUTPUT"), getenv("SDL_AUDIODRIVER"));
  Output.rate_hz = kAudioOutputRateHz;
  if (choice != kAudioOutputSdlOnly && ServerOutputOpen(with_drain)) {
    Output.device = kServerDevice;
  } else if (choice != kAudioOutputServerOnly &&
             SdlOutputOpen(with_drain, choice == kAudioOutputServerThenSdl)) {
    Output.device = kSdlDevice;
  } else {
    Output.render = nullptr;
    Output.pending = nullptr;
    Output.context = nullptr;
    return false;
  }
  return true;
}

// SDL's close joins its audio thread, which a stalled server holds for
// ever. The close runs on a thread of its own; if it has not finished in
// time it is left to itself (the process ends without it).
bool CloseSdlBounded(uint32_t limit_ms) {
  struct Closing {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
  };
  // Shared with the closing thread, which may outlive an abandoned close.
  const std::shared_ptr<Closing> closing = std::make_shared<Closing>();
  std::thread closer([closing] {
    SdlOutputClose();
    std::lock_guard<std::mutex> lock(closing->mutex);
    closing->done = true;
    closing->done_changed.notify_all();
  });
  bool done;
  {
    std::unique_lock<std::mutex> lock(closing->mutex);
    done = closing->done_changed.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                          [&closing] { return closing->done; });
  }
  if (done) {
    closer.join();
  } else {
    closer.detach();  // left to itself; the process ends without it
  }
  return done;
}

}  // namespace

AudioOutputChoice AudioOutputChoiceFor(const char* forced, const char* sdl_driver) {
  if (forced != nullptr && strcmp(forced, "server") == 0) return kAudioOutputServerOnly;
  if (forced != nullptr && strcmp(forced, "sdl") == 0) return kAudioOutputSdlOnly;
  if (sdl_driver == nullptr || sdl_driver[0] == '\0') return kAudioOutputServerThenSdl;
  const char* const comma = strchr(sdl_driver, ',');
  const size_t first_length = comma == nullptr ? strlen(sdl_driver) : comma - sdl_driver;
  if (Named(sdl_driver, first_length, "pulseaudio") ||
      Named(sdl_driver, first_length, "pipewire")) {
    return kAudioOutputServerThenSdl;
  }
  return kAudioOutputSdlOnly;
}

void AudioOutputSdlDriversWithoutServers(const char* wanted, const char* available, char* out,
                                         uint32_t out_bytes) {
  if (out_bytes == 0) return;
  out[0] = '\0';
  const bool own_choice = wanted == nullptr || wanted[0] == '\0';
  const char* list = own_choice ? available : wanted;
  if (list == nullptr) return;
  size_t used = 0;
  while (*list != '\0') {
    const char* const comma = strchr(list, ',');
    const size_t length = comma == nullptr ? strlen(list) : static_cast<size_t>(comma - list);
    const bool server = Named(list, length, "pulseaudio") || Named(list, length, "pipewire");
    const bool on_demand = Named(list, length, "disk") || Named(list, length, "dummy");
    const size_t needed = length + (used > 0 ? 1 : 0);
    if (length > 0 && !server && !(own_choice && on_demand) && used + needed < out_bytes) {
      if (used > 0) out[used++] = ',';
      memcpy(out + used, list, length);
      used += length;
      out[used] = '\0';
    }
    list += length;
    if (*list == ',') ++list;
  }
}

void AudioOutputRenderPeriod(int16_t* frames, uint32_t frame_count) {
  if (Output.render == nullptr) {
    memset(frames, 0, static_cast<size_t>(frame_count) * kAudioOutputChannels * sizeof(int16_t));
    return;
  }
  Output.render(frames, frame_count, Output.context);
  std::lock_guard<std::mutex> lock(Periods.mutex);
  ++Periods.count;
  Periods.rendered.notify_all();
}

bool AudioOutputOpen(AudioRenderFunction render, AudioPendingFunction pending, void* context) {
  return OpenOutput(render, pending, context, false);
}

bool AudioOutputOpenWithDrain(AudioRenderFunction render, AudioPendingFunction pending,
                              void* context) {
  return OpenOutput(render, pending, context, true);
}

uint32_t AudioOutputPeriodFramesFor(const char* driver_name, bool with_drain) {
  if (with_drain && driver_name != nullptr && strcmp(driver_name, "pulseaudio") == 0) {
    return kAudioOutputServerPeriodFrames;
  }
  return kAudioOutputPeriodFrames;
}

bool AudioOutputIsOpen() {
  return Output.device != kNoDevice;
}

uint32_t AudioOutputRateHz() {
  return Output.rate_hz;
}

bool AudioOutputAwaitsRate() {
  return Output.device == kServerDevice && ServerOutputAwaitsStart();
}

void AudioOutputStartAtRate(uint32_t rate_hz) {
  if (!AudioOutputAwaitsRate()) return;
  // The rate is set before the stream starts: its first period already
  // converts to it. A rate the server refuses gives way to the usual one.
  const uint32_t candidates[] = {rate_hz == 0 ? kAudioOutputRateHz : rate_hz, kAudioOutputRateHz};
  for (const uint32_t candidate_hz : candidates) {
    Output.rate_hz = candidate_hz;
    if (ServerOutputStartAt(candidate_hz)) return;
  }
  Output.rate_hz = kAudioOutputRateHz;
}

void AudioOutputLock() {
  Lock();
}

void AudioOutputUnlock() {
  Unlock();
}

void AudioOutputDiscard() {
  if (Output.device == kServerDevice) ServerOutputDiscard();
}

void AudioOutputClose() {
  if (Output.device == kNoDevice) return;
  // Let the driver's decoded tail reach the device: the audio thread keeps
  // calling the render function while we wait, and every period it renders
  // takes frames out of the driver; the wait sleeps from one period to the
  // next. The wall-clock cap only bounds the wait; it never paces the sound.
  if (Output.pending != nullptr) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAudioOutputDrainLimitMs);
    for (;;) {
      uint64_t periods_seen;
      {
        std::lock_guard<std::mutex> lock(Periods.mutex);
        periods_seen = Periods.count;
      }
      Lock();
      const bool still_pending = Output.pending(Output.context);
      Unlock();
      if (!still_pending) break;
      std::unique_lock<std::mutex> lock(Periods.mutex);
      if (!Periods.rendered.wait_until(lock, deadline,
                                       [periods_seen] { return Periods.count != periods_seen; })) {
        break;
      }
    }
  }
  if (Output.device == kServerDevice) {
    ServerOutputClose(kAudioOutputCloseLimitMs);
  } else {
    CloseSdlBounded(kAudioOutputCloseLimitMs);
  }
  Output.device = kNoDevice;
  Output.render = nullptr;
  Output.pending = nullptr;
  Output.context = nullptr;
  Output.rate_hz = kAudioOutputRateHz;
}
