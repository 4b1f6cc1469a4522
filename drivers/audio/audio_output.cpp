// The audio output's front: which device opens, the one render lock, the
// driver's render function the device calls, the watch that renders by its
// own clock when the device stops taking sound, and the close that waits
// for the driver's tail and is bounded whatever the device does. The
// devices themselves are sdl_output.cpp and server_output.cpp.
#include "drivers/audio/audio_output.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "drivers/audio/audio_backend.h"
#include "platform/driver_host.h"

namespace {

using Clock = std::chrono::steady_clock;

enum AudioDevice : uint8_t { kNoDevice, kSdlDevice, kServerDevice };

enum : uint32_t {
  // A device that renders nothing for this long has stopped taking sound.
  kStallLimitMs = 1000,
  // Until a device that has just started has asked for more than it
  // fills its buffer with (counted at the output's rate, whatever its
  // period): a sink waking from idle (a null sink's long block, a
  // suspended card) may take that long to start playing.
  kStartStallLimitMs = 3000,
  kStartFrames = kAudioOutputClientBufferFrames,
  // A watch that wakes this much too late was stopped with the whole
  // process (SIGSTOP): the device is given its time again.
  kOversleepMs = 500,
  // How long a close waits for a device that has already stalled.
  kAbandonLimitMs = 50,
};

struct AudioOutputState {
  AudioDevice device = kNoDevice;
  AudioRenderFunction render = nullptr;
  AudioPendingFunction pending = nullptr;
  void* context = nullptr;
  uint32_t rate_hz = kAudioOutputRateHz;
  // An open was given up while SDL still worked on it: SDL stays busy with
  // it, so nothing opens again in this process.
  bool lost = false;
};

AudioOutputState Output;

// The render lock: every render and every change of what the driver
// renders is made under it, whichever thread renders.
std::mutex RenderMutex;

// Once the device has stopped taking sound the front's own clock renders:
// periods the device may still ask for are then silence.
std::atomic<bool> OwnClock{false};

// Periods rendered, so the close can sleep until the next one instead of
// polling, and when the last one was, for the watch.
struct PeriodCount {
  std::mutex mutex;
  std::condition_variable rendered;
  uint64_t count = 0;
  uint64_t frames = 0;
  Clock::time_point last;
};

PeriodCount Periods;

// The watch: a thread of the front that sleeps while the device renders
// (it wakes about once a second) and, when the device has rendered nothing
// for kStallLimitMs (kStartStallLimitMs while it starts), renders in its
// place, period by period in real time.
struct DeviceWatch {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  bool stop = false;          // under mutex
  bool expecting = false;     // the device has started: periods are due
  bool stalled_now = false;   // the device cannot start: the own clock at once
  Clock::time_point since;    // the start of the present wait for a period
  uint64_t since_frames = 0;  // frames rendered when the device started
};

DeviceWatch Watch;

// The driver's request for its next sound (AudioOutputHandOverDue).
struct HandOver {
  std::mutex mutex;
  std::condition_variable changed;
  bool due = false;
};

HandOver NextSound;

void CountPeriod(uint32_t frame_count) {
  std::lock_guard<std::mutex> lock(Periods.mutex);
  ++Periods.count;
  Periods.frames += frame_count;
  Periods.last = Clock::now();
  Periods.rendered.notify_all();
}

// When the last period was rendered, and the frames rendered so far.
Clock::time_point LastPeriodAt(uint64_t* frames) {
  std::lock_guard<std::mutex> lock(Periods.mutex);
  *frames = Periods.frames;
  return Periods.last;
}

bool Named(const char* text, size_t length, const char* name) {
  return length == strlen(name) && strncmp(text, name, length) == 0;
}

bool IsServerDriver(const char* name) {
  return name != nullptr && (strcmp(name, "pulseaudio") == 0 || strcmp(name, "pipewire") == 0);
}

// One line on standard error: the page goes on without the device.
void SayStalled() {
  const bool server = Output.device == kServerDevice || IsServerDriver(SdlOutputDriverName());
  const std::string line = std::string(program_invocation_short_name) + ": the sound " +
                           (server ? "server" : "device") +
                           " stopped taking sound; the page goes on without it\n";
  // From a thread of its own: a standard error nobody reads (a full pipe)
  // must not hold the clock that plays the page.
  std::thread([line] { (void)!write(STDERR_FILENO, line.data(), line.size()); }).detach();
}

uint32_t OwnClockPeriodFrames() {
  uint64_t frames = uint64_t{kAudioOutputClientPeriodFrames} * Output.rate_hz / kAudioOutputRateHz;
  if (frames > kAudioOutputClientPeriodFrames) frames = kAudioOutputClientPeriodFrames;
  if (frames < 64) frames = 64;
  return static_cast<uint32_t>(frames);
}

// Renders in the device's place, in real time, until the close stops it or
// the device renders again. It starts with what the device owes since it
// last rendered (from), so the page keeps its time; later, a process that
// was stopped picks up where it is, without a burst.
void RunOwnClock(std::unique_lock<std::mutex>& lock, Clock::time_point from) {
  static int16_t frames[kAudioOutputClientPeriodFrames * kAudioOutputChannels];
  const uint32_t period_frames = OwnClockPeriodFrames();
  const auto period = std::chrono::microseconds(uint64_t{period_frames} * 1000000 / Output.rate_hz);
  const auto longest_owed = std::chrono::milliseconds(kStartStallLimitMs + kStallLimitMs);
  Clock::time_point next = Clock::now();
  if (next - from < longest_owed) next = from;
  while (!Watch.stop && OwnClock.load()) {
    lock.unlock();
    {
      std::lock_guard<std::mutex> render_lock(RenderMutex);
      if (OwnClock.load() && Output.render != nullptr) {
        Output.render(frames, period_frames, Output.context);
      }
    }
    CountPeriod(period_frames);
    lock.lock();
    next += period;
    if (Clock::now() - next > longest_owed) next = Clock::now();
    Watch.changed.wait_until(lock, next, [] { return Watch.stop || !OwnClock.load(); });
  }
}

// One line on standard error, the first time the device stops.
void SayStalledOnce() {
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) SayStalled();
}

void WatchDevice() {
  std::unique_lock<std::mutex> lock(Watch.mutex);
  for (;;) {
    if (Watch.stop) return;
    if (!Watch.stalled_now) {
      if (!Watch.expecting) {
        Watch.changed.wait(lock);
        continue;
      }
      uint64_t frames;
      const Clock::time_point last = LastPeriodAt(&frames);
      const bool starting = frames - Watch.since_frames <= kStartFrames;
      const Clock::time_point deadline =
          (last > Watch.since ? last : Watch.since) +
          std::chrono::milliseconds(starting ? kStartStallLimitMs : kStallLimitMs);
      if (Clock::now() < deadline) {
        Watch.changed.wait_until(lock, deadline);
        if (Clock::now() - deadline > std::chrono::milliseconds(kOversleepMs)) {
          Watch.since = Clock::now();
        }
        continue;
      }
    }
    {
      std::lock_guard<std::mutex> render_lock(RenderMutex);
      OwnClock.store(true);
    }
    SayStalledOnce();
    uint64_t frames;
    const Clock::time_point last = LastPeriodAt(&frames);
    RunOwnClock(lock, last > Watch.since ? last : Watch.since);
    Watch.since = Clock::now();
  }
}

void StartWatch() {
  std::lock_guard<std::mutex> lock(Watch.mutex);
  Watch.stop = false;
  Watch.expecting = false;
  Watch.stalled_now = false;
  Watch.thread = std::thread(WatchDevice);
}

// The device has started: from now on it owes a period at least every
// kStallLimitMs.
void ExpectPeriods() {
  std::lock_guard<std::mutex> lock(Watch.mutex);
  Watch.expecting = true;
  Watch.since = Clock::now();
  {
    std::lock_guard<std::mutex> periods_lock(Periods.mutex);
    Watch.since_frames = Periods.frames;
  }
  Watch.changed.notify_all();
}

// The device will never take sound: the own clock plays the page.
void StallNow() {
  std::lock_guard<std::mutex> lock(Watch.mutex);
  Watch.stalled_now = true;
  Watch.changed.notify_all();
}

void StopWatch() {
  {
    std::lock_guard<std::mutex> lock(Watch.mutex);
    Watch.stop = true;
    Watch.changed.notify_all();
  }
  if (Watch.thread.joinable()) Watch.thread.join();
}

// SDL's open has no deadline of its own (its server drivers connect
// without one, and ALSA's may be routed to a server). It runs on a thread
// of its own; one that has not finished in time is given up, closes what
// it opened if it ever finishes, and nothing opens again.
bool OpenSdlBounded(bool with_drain, bool without_servers) {
  if (!AudioOutputSdlOpenMayWait(getenv("SDL_AUDIODRIVER"))) {
    return SdlOutputOpen(with_drain, without_servers);
  }
  struct Opening {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    bool opened = false;
    bool abandoned = false;
  };
  const std::shared_ptr<Opening> opening = std::make_shared<Opening>();
  std::thread([opening, with_drain, without_servers] {
    const bool opened = SdlOutputOpen(with_drain, without_servers);
    bool abandoned;
    {
      std::lock_guard<std::mutex> lock(opening->mutex);
      opening->done = true;
      opening->opened = opened;
      abandoned = opening->abandoned;
      opening->done_changed.notify_all();
    }
    if (abandoned && opened) SdlOutputClose();
    SdlOutputThreadEnds();
  }).detach();
  std::unique_lock<std::mutex> lock(opening->mutex);
  if (!opening->done_changed.wait_for(lock, std::chrono::milliseconds(kAudioOutputOpenLimitMs),
                                      [&opening] { return opening->done; })) {
    opening->abandoned = true;
    Output.lost = true;
    return false;
  }
  return opening->opened;
}

bool OpenOutput(AudioRenderFunction render, AudioPendingFunction pending, void* context,
                bool with_drain) {
  if (Output.device != kNoDevice) {
    std::lock_guard<std::mutex> lock(RenderMutex);
    Output.render = render;
    Output.pending = pending;
    Output.context = context;
    return true;
  }
  if (Output.lost) return false;
  // Set before the device starts: its first period already renders.
  Output.render = render;
  Output.pending = pending;
  Output.context = context;
  Output.rate_hz = kAudioOutputRateHz;
  OwnClock.store(false);
  const AudioOutputChoice choice =
      AudioOutputChoiceFor(getenv("KORVAN_AUDIO_OUTPUT"), getenv("SDL_AUDIODRIVER"));
  // A signal that ends the program does not wait for the open.
  if (!DriverWaitBegin()) {
    Output.render = nullptr;
    Output.pending = nullptr;
    Output.context = nullptr;
    return false;
  }
  ServerOpenResult server = kServerAbsent;
  if (choice != kAudioOutputSdlOnly) server = ServerOutputOpen();
  // A server that took the connection and does not answer would hold
  // whatever SDL opens as well (ALSA's default may be routed to it).
  const bool sdl_opened = server == kServerAbsent && choice != kAudioOutputServerOnly &&
                          OpenSdlBounded(with_drain, choice == kAudioOutputServerThenSdl);
  DriverWaitEnd();
  if (server == kServerOpened) {
    Output.device = kServerDevice;  // its stream starts at AudioOutputStartAtRate
    StartWatch();
  } else if (sdl_opened) {
    Output.device = kSdlDevice;
    StartWatch();
    ExpectPeriods();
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
    SdlOutputThreadEnds();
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

// Lets the driver's decoded tail be rendered: the device's thread (or the
// own clock) keeps calling the render function while we wait, and every
// period it renders takes frames out of the driver; the wait sleeps from
// one period to the next. The wall-clock cap only bounds the wait; it
// never paces the sound.
void WaitWhilePending() {
  if (Output.pending == nullptr) return;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kAudioOutputDrainLimitMs);
  for (;;) {
    uint64_t periods_seen;
    {
      std::lock_guard<std::mutex> lock(Periods.mutex);
      periods_seen = Periods.count;
    }
    bool still_pending;
    {
      std::lock_guard<std::mutex> lock(RenderMutex);
      still_pending = Output.pending(Output.context);
    }
    if (!still_pending) break;
    std::unique_lock<std::mutex> lock(Periods.mutex);
    if (!Periods.rendered.wait_until(lock, deadline,
                                     [periods_seen] { return Periods.count != periods_seen; })) {
      break;
    }
  }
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

bool AudioOutputSdlOpenMayWait(const char* sdl_driver) {
  if (sdl_driver == nullptr || sdl_driver[0] == '\0') return true;
  const char* list = sdl_driver;
  while (*list != '\0') {
    const char* const comma = strchr(list, ',');
    const size_t length = comma == nullptr ? strlen(list) : static_cast<size_t>(comma - list);
    if (!Named(list, length, "disk") && !Named(list, length, "dummy")) return true;
    list += length;
    if (*list == ',') ++list;
  }
  return false;
}

void AudioOutputRenderPeriod(int16_t* frames, uint32_t frame_count) {
  {
    std::lock_guard<std::mutex> lock(RenderMutex);
    // A device that takes sound again takes the page back from the clock.
    if (OwnClock.exchange(false)) Watch.changed.notify_all();
    if (Output.render == nullptr) {
      memset(frames, 0, static_cast<size_t>(frame_count) * kAudioOutputChannels * sizeof(int16_t));
      return;
    }
    Output.render(frames, frame_count, Output.context);
  }
  CountPeriod(frame_count);
}

bool AudioOutputRenderPendingPeriod(int16_t* frames, uint32_t frame_count) {
  {
    std::lock_guard<std::mutex> lock(RenderMutex);
    if (Output.render == nullptr || OwnClock.load()) return false;
    if (Output.pending == nullptr || !Output.pending(Output.context)) return false;
    Output.render(frames, frame_count, Output.context);
  }
  CountPeriod(frame_count);
  return true;
}

void AudioOutputHandOverDue(bool due) {
  std::lock_guard<std::mutex> lock(NextSound.mutex);
  NextSound.due = due;
  if (!due) NextSound.changed.notify_all();
}

bool AudioOutputAwaitHandOver(uint32_t limit_ms) {
  std::unique_lock<std::mutex> lock(NextSound.mutex);
  return NextSound.changed.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                    [] { return !NextSound.due; });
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
  return Output.device == kServerDevice && !OwnClock.load() && ServerOutputAwaitsStart();
}

void AudioOutputStartAtRate(uint32_t rate_hz) {
  if (!AudioOutputAwaitsRate()) return;
  // A signal that ends the program does not wait for the server; the
  // program acts on it at its next call of the console.
  if (!DriverWaitBegin()) return;
  // The rate is set before the stream starts: its first period already
  // converts to it. A rate the server refuses gives way to the usual one;
  // a server that does not answer is not asked again.
  const uint32_t candidates[] = {rate_hz == 0 ? kAudioOutputRateHz : rate_hz, kAudioOutputRateHz};
  bool started = false;
  for (const uint32_t candidate_hz : candidates) {
    Output.rate_hz = candidate_hz;
    bool silent = false;
    started = ServerOutputStartAt(candidate_hz, &silent);
    if (started || silent) break;
  }
  DriverWaitEnd();
  if (started) {
    ExpectPeriods();
    return;
  }
  // Nothing takes the sound: the page plays on by the front's own clock.
  Output.rate_hz = kAudioOutputRateHz;
  StallNow();
}

void AudioOutputLock() {
  RenderMutex.lock();
}

void AudioOutputUnlock() {
  RenderMutex.unlock();
}

void AudioOutputDiscard() {
  if (Output.device == kServerDevice) ServerOutputDiscard();
}

void AudioOutputClose() {
  if (Output.device == kNoDevice) return;
  AudioOutputHandOverDue(false);  // a fill waiting for more gives up at once
  if (Output.device == kServerDevice && !OwnClock.load() && !ServerOutputAwaitsStart()) {
    // The client renders the driver's last sound itself and plays it out.
    StopWatch();
    ServerOutputClose(kAudioOutputDrainLimitMs + kAudioOutputCloseLimitMs);
  } else {
    WaitWhilePending();
    StopWatch();
    const uint32_t limit_ms =
        OwnClock.load() ? uint32_t{kAbandonLimitMs} : uint32_t{kAudioOutputCloseLimitMs};
    if (Output.device == kServerDevice) {
      ServerOutputClose(limit_ms);
    } else {
      CloseSdlBounded(limit_ms);
    }
  }
  std::lock_guard<std::mutex> lock(RenderMutex);
  Output.device = kNoDevice;
  Output.render = nullptr;
  Output.pending = nullptr;
  Output.context = nullptr;
  Output.rate_hz = kAudioOutputRateHz;
  OwnClock.store(false);
}
