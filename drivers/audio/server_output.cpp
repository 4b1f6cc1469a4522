// The direct client of a sound server (PulseAudio's protocol, which
// PipeWire's PulseAudio service speaks too). This is the only file that
// includes the server's client library.
//
// One thread of ours runs the client's main loop and renders: whenever the
// server has room for a period (kAudioOutputClientPeriodFrames), it renders
// one under the render lock and hands it over, keeping
// kAudioOutputClientBufferFrames ahead of what the server plays. The
// server asks only when a period has played, so a page wakes this thread
// about 11 times a second; the drivers advance by the frames rendered.
// Between periods the render lock is free, so the program's thread can
// change what plays.
//
// The stream starts at once at kAudioOutputRateHz, or, for the voice
// driver, when it names its first sound's rate: the stream then runs at
// that rate and the server alone resamples. Period and buffer keep their
// length in time.
//
// A discard asks the thread to flush the server's buffer; the close asks it
// to play out what it handed over since the last flush (pa_stream_drain,
// bounded), then to disconnect and end. Both wake the thread through the
// main loop's own wake-up, so a stalled server never holds them: every wait
// on the server has a deadline.
#include <pulse/pulseaudio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "drivers/audio/audio_backend.h"
#include "drivers/audio/audio_output.h"

namespace {

enum : uint32_t {
  kFrameBytes = kAudioOutputChannels * sizeof(int16_t),
  // How long the server may take to accept the connection and the stream.
  kConnectLimitMs = 1000,
  // Beyond the buffer's own length, for the drain at the close.
  kDrainMarginMs = 300,
};

struct ServerOutput {
  // The period and the buffer keep their length in time at any rate:
  // kAudioOutputClientPeriodFrames at kAudioOutputRateHz, never more.
  uint32_t period_frames = kAudioOutputClientPeriodFrames;
  uint32_t buffer_frames = kAudioOutputClientBufferFrames;
  uint32_t rate_hz = kAudioOutputRateHz;
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  std::thread thread;
  std::mutex render_mutex;
  std::atomic<bool> flush_wanted{false};
  std::atomic<bool> close_wanted{false};
  std::mutex end_mutex;
  std::condition_variable ended;
  bool thread_ended = false;  // under end_mutex
  // Set by the thread: a period with sound went to the server since the
  // last flush, so the close plays the buffer out.
  bool sound_since_flush = false;
  int16_t period[kAudioOutputClientPeriodFrames * kAudioOutputChannels];
};

ServerOutput* Server = nullptr;

using Clock = std::chrono::steady_clock;

int64_t MsLeft(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// Runs the main loop once, waiting at most until the deadline (never when
// it has passed); false when the loop failed.
bool IterateUntil(pa_mainloop* loop, Clock::time_point deadline) {
  const int64_t left_ms = MsLeft(deadline);
  const int timeout_us =
      left_ms <= 0 ? 0 : static_cast<int>(left_ms > 1000 ? 1000000 : left_ms * 1000);
  if (pa_mainloop_prepare(loop, timeout_us) < 0) return false;
  if (pa_mainloop_poll(loop) < 0) return false;
  return pa_mainloop_dispatch(loop) >= 0;
}

bool HasSound(const int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (samples[i] != 0) return true;
  }
  return false;
}

void RenderAndWrite(ServerOutput* server) {
  {
    std::lock_guard<std::mutex> lock(server->render_mutex);
    AudioOutputRenderPeriod(server->period, server->period_frames);
  }
  if (HasSound(server->period, server->period_frames * kAudioOutputChannels)) {
    server->sound_since_flush = true;
  }
  pa_stream_write(server->stream, server->period, server->period_frames * kFrameBytes, nullptr, 0,
                  PA_SEEK_RELATIVE);
}

void PlayOut(ServerOutput* server) {
  if (!server->sound_since_flush) return;
  pa_operation* drain = pa_stream_drain(server->stream, nullptr, nullptr);
  if (drain == nullptr) return;
  const Clock::time_point deadline =
      Clock::now() +
      std::chrono::milliseconds(server->buffer_frames * 1000 / server->rate_hz + kDrainMarginMs);
  while (pa_operation_get_state(drain) == PA_OPERATION_RUNNING && MsLeft(deadline) > 0) {
    if (!IterateUntil(server->loop, deadline)) break;
  }
  pa_operation_unref(drain);
}

void Disconnect(ServerOutput* server) {
  if (server->stream != nullptr) {
    pa_stream_disconnect(server->stream);
    pa_stream_unref(server->stream);
    server->stream = nullptr;
  }
  if (server->context != nullptr) {
    pa_context_disconnect(server->context);
    pa_context_unref(server->context);
    server->context = nullptr;
  }
}

// The loop outlives the thread: a discard may still wake it.
void FreeLoop(ServerOutput* server) {
  if (server->loop != nullptr) pa_mainloop_free(server->loop);
  server->loop = nullptr;
}

void RunClient(ServerOutput* server) {
  while (!server->close_wanted.load()) {
    if (server->flush_wanted.exchange(false)) {
      pa_operation* flush = pa_stream_flush(server->stream, nullptr, nullptr);
      if (flush != nullptr) pa_operation_unref(flush);
      server->sound_since_flush = false;
    }
    if (pa_stream_get_state(server->stream) != PA_STREAM_READY) break;  // the server went away
    const size_t writable = pa_stream_writable_size(server->stream);
    if (writable != static_cast<size_t>(-1) && writable >= server->period_frames * kFrameBytes) {
      RenderAndWrite(server);
      pa_mainloop_iterate(server->loop, 0, nullptr);  // sends it; takes the server's news
      continue;
    }
    if (pa_mainloop_iterate(server->loop, 1, nullptr) < 0) break;
  }
  if (server->close_wanted.load() && pa_stream_get_state(server->stream) == PA_STREAM_READY) {
    if (server->flush_wanted.exchange(false)) server->sound_since_flush = false;
    PlayOut(server);
  }
  Disconnect(server);
  std::lock_guard<std::mutex> lock(server->end_mutex);
  server->thread_ended = true;
  server->ended.notify_all();
}

// Runs the main loop on the caller's thread until ready() or failed(), or
// the deadline passes.
template <typename Ready, typename Failed>
bool WaitFor(ServerOutput* server, Clock::time_point deadline, Ready ready, Failed failed) {
  for (;;) {
    if (ready()) return true;
    if (failed() || MsLeft(deadline) <= 0) return false;
    if (!IterateUntil(server->loop, deadline)) return false;
  }
}

bool Connect(ServerOutput* server) {
  server->loop = pa_mainloop_new();
  if (server->loop == nullptr) return false;
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
  server->context =
      pa_context_new_with_proplist(pa_mainloop_get_api(server->loop), "page", properties);
  pa_proplist_free(properties);
  if (server->context == nullptr) return false;
  // No autospawn: without a running server, SDL's own devices play.
  if (pa_context_connect(server->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return false;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectLimitMs);
  pa_context* const context = server->context;
  if (!WaitFor(
          server, deadline, [context] { return pa_context_get_state(context) == PA_CONTEXT_READY; },
          [context] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); })) {
    return false;
  }
  return true;
}

bool ConnectStream(ServerOutput* server, uint32_t rate_hz) {
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_S16NE;
  spec.rate = rate_hz;
  spec.channels = kAudioOutputChannels;
  if (!pa_sample_spec_valid(&spec)) return false;
  uint64_t period_frames =
      (uint64_t{kAudioOutputClientPeriodFrames} * rate_hz + kAudioOutputRateHz / 2) /
      kAudioOutputRateHz;
  if (period_frames > kAudioOutputClientPeriodFrames)
    period_frames = kAudioOutputClientPeriodFrames;
  if (period_frames < 64) period_frames = 64;
  server->period_frames = static_cast<uint32_t>(period_frames);
  server->buffer_frames =
      server->period_frames * (kAudioOutputClientBufferFrames / kAudioOutputClientPeriodFrames);
  server->rate_hz = rate_hz;
  pa_stream* const stream = pa_stream_new(server->context, "page", &spec, nullptr);
  if (stream == nullptr) return false;
  server->stream = stream;
  pa_buffer_attr attributes;
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = server->buffer_frames * kFrameBytes;
  attributes.prebuf = server->period_frames * kFrameBytes;  // starts with the first period
  attributes.minreq = server->period_frames * kFrameBytes;
  attributes.fragsize = static_cast<uint32_t>(-1);
  if (pa_stream_connect_playback(stream, nullptr, &attributes, PA_STREAM_NOFLAGS, nullptr,
                                 nullptr) < 0) {
    return false;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectLimitMs);
  return WaitFor(
      server, deadline, [stream] { return pa_stream_get_state(stream) == PA_STREAM_READY; },
      [stream] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); });
}

// Drops a stream that never became ready, so another rate can be tried.
void DropStream(ServerOutput* server) {
  if (server->stream == nullptr) return;
  pa_stream_disconnect(server->stream);
  pa_stream_unref(server->stream);
  server->stream = nullptr;
}

}  // namespace

bool ServerOutputOpen(bool at_sound_rate) {
  if (Server != nullptr) return true;
  ServerOutput* server = new ServerOutput;
  if (!Connect(server) || (!at_sound_rate && !ConnectStream(server, kAudioOutputRateHz))) {
    Disconnect(server);
    FreeLoop(server);
    delete server;
    return false;
  }
  Server = server;
  if (!at_sound_rate) server->thread = std::thread(RunClient, server);
  return true;
}

bool ServerOutputAwaitsStart() {
  return Server != nullptr && Server->stream == nullptr;
}

bool ServerOutputStartAt(uint32_t rate_hz) {
  ServerOutput* const server = Server;
  if (server == nullptr || server->stream != nullptr) return false;
  if (!ConnectStream(server, rate_hz)) {
    DropStream(server);
    return false;
  }
  server->thread = std::thread(RunClient, server);
  return true;
}

void ServerOutputLock() {
  if (Server != nullptr) Server->render_mutex.lock();
}

void ServerOutputUnlock() {
  if (Server != nullptr) Server->render_mutex.unlock();
}

void ServerOutputDiscard() {
  ServerOutput* const server = Server;
  if (server == nullptr) return;
  server->flush_wanted.store(true);
  pa_mainloop_wakeup(server->loop);
}

bool ServerOutputClose(uint32_t limit_ms) {
  ServerOutput* const server = Server;
  if (server == nullptr) return true;
  Server = nullptr;
  if (!server->thread.joinable()) {  // its stream never started
    Disconnect(server);
    FreeLoop(server);
    delete server;
    return true;
  }
  server->close_wanted.store(true);
  pa_mainloop_wakeup(server->loop);
  bool ended;
  {
    std::unique_lock<std::mutex> lock(server->end_mutex);
    ended = server->ended.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                   [server] { return server->thread_ended; });
  }
  if (!ended) {
    server->thread.detach();  // left behind with its state; the process ends without it
    return false;
  }
  server->thread.join();
  FreeLoop(server);
  delete server;
  return true;
}
