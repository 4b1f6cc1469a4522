// The direct client of a sound server (PulseAudio's protocol, which
// PipeWire's PulseAudio service speaks too). This is the only file that
// includes the server's client library.
//
// One thread of ours runs the client's main loop and renders: whenever the
// server has room for a period (kAudioOutputClientPeriodFrames), it renders
// one and hands it over, keeping kAudioOutputClientBufferFrames ahead of
// what the server plays. The server asks only when a period has played, so
// a page wakes this thread about 11 times a second; the drivers advance by
// the frames rendered.
//
// The stream starts when the driver names its rate (the voice driver: its
// first sound's own, so the server alone resamples; the FM driver: the
// output's, when its music starts), so nothing goes ahead of the first
// sound. Period and buffer keep their length in time. The server plays
// nothing until two of the buffer's three periods are written, and while
// it is being
// written the thread gives the program the moment it needs to hand over
// its next sound (AudioOutputAwaitHandOver): a start that renders faster
// than real time never outruns the program.
//
// Silence at the end of what was rendered is held back, never more than a
// period, and handed over only when sound follows it, so the close plays
// out the last sound and nothing behind it. A discard asks the thread to
// flush the server's buffer; the close asks it to render what the driver
// still holds and to play out what it handed over since the last flush
// (pa_stream_drain, bounded), then to disconnect and end. Both wake the
// thread through the main loop's own wake-up, so a stalled server never
// holds them: every wait on the server has a deadline.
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
  // Beyond what is still to play, for the drain at the close.
  kDrainMarginMs = 300,
  // How long the start's fill waits for the program to hand over its next
  // sound; the server plays nothing meanwhile.
  kHandOverLimitMs = 100,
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
  std::atomic<bool> flush_wanted{false};
  std::atomic<bool> close_wanted{false};
  std::mutex end_mutex;
  std::condition_variable ended;
  bool thread_ended = false;  // under end_mutex
  // The thread's own: sound went to the server since the last flush, so
  // the close plays the buffer out; silence rendered behind the last sound
  // and not handed over yet; periods rendered since the stream started
  // (the first buffer_frames of them fill the buffer before it plays); and
  // frames handed over at the close.
  bool sound_since_flush = false;
  uint32_t held_silent_frames = 0;
  uint32_t periods_rendered = 0;
  uint64_t closing_frames = 0;
  int16_t period[kAudioOutputClientPeriodFrames * kAudioOutputChannels];
};

ServerOutput* Server = nullptr;

const int16_t kSilence[kAudioOutputClientPeriodFrames * kAudioOutputChannels] = {};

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

// The frames up to and with the last one that is not silent.
uint32_t FramesUpToLastSound(const int16_t* frames, uint32_t frame_count) {
  uint32_t count = frame_count;
  while (count > 0 && frames[2 * count - 1] == 0 && frames[2 * count - 2] == 0) --count;
  return count;
}

void WriteSilence(ServerOutput* server, uint32_t frame_count) {
  while (frame_count > 0) {
    const uint32_t piece =
        frame_count < kAudioOutputClientPeriodFrames ? frame_count : kAudioOutputClientPeriodFrames;
    pa_stream_write(server->stream, kSilence, piece * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    frame_count -= piece;
  }
}

// Hands a rendered period over, holding back the silence at its end: at
// most a period of it while the page plays, all of it at the close.
void WriteHoldingSilence(ServerOutput* server, uint32_t frame_count, bool closing) {
  const uint32_t sound_frames = FramesUpToLastSound(server->period, frame_count);
  if (sound_frames == 0) {
    server->held_silent_frames += frame_count;
    if (!closing && server->held_silent_frames > server->period_frames) {
      WriteSilence(server, server->held_silent_frames - server->period_frames);
      server->held_silent_frames = server->period_frames;
    }
    return;
  }
  WriteSilence(server, server->held_silent_frames);
  pa_stream_write(server->stream, server->period, sound_frames * kFrameBytes, nullptr, 0,
                  PA_SEEK_RELATIVE);
  server->held_silent_frames = frame_count - sound_frames;
  server->sound_since_flush = true;
}

void RenderAndWrite(ServerOutput* server) {
  const bool filling = server->periods_rendered * server->period_frames < server->buffer_frames;
  if (filling && server->periods_rendered > 0) AudioOutputAwaitHandOver(kHandOverLimitMs);
  AudioOutputRenderPeriod(server->period, server->period_frames);
  ++server->periods_rendered;
  WriteHoldingSilence(server, server->period_frames, false);
}

void Flush(ServerOutput* server) {
  pa_operation* flush = pa_stream_flush(server->stream, nullptr, nullptr);
  if (flush != nullptr) pa_operation_unref(flush);
  server->sound_since_flush = false;
  server->held_silent_frames = 0;
}

// At the close: what the driver still holds goes to the server at once,
// without waiting for room (the server keeps far more than a buffer), at
// most limit_ms of it.
void RenderWhatIsPending(ServerOutput* server, uint32_t limit_ms) {
  const uint64_t limit_frames = uint64_t{server->rate_hz} * limit_ms / 1000;
  while (server->closing_frames < limit_frames &&
         AudioOutputRenderPendingPeriod(server->period, server->period_frames)) {
    WriteHoldingSilence(server, server->period_frames, true);
    server->closing_frames += server->period_frames;
  }
}

void PlayOut(ServerOutput* server) {
  if (!server->sound_since_flush) return;
  pa_operation* drain = pa_stream_drain(server->stream, nullptr, nullptr);
  if (drain == nullptr) return;
  const uint64_t unplayed_frames = server->buffer_frames + server->closing_frames;
  const Clock::time_point deadline =
      Clock::now() +
      std::chrono::milliseconds(unplayed_frames * 1000 / server->rate_hz + kDrainMarginMs);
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
    if (server->flush_wanted.exchange(false)) Flush(server);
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
    if (server->flush_wanted.exchange(false)) {
      server->sound_since_flush = false;  // cut short: the disconnect drops the rest
    } else {
      RenderWhatIsPending(server, kAudioOutputDrainLimitMs);
      PlayOut(server);
    }
  }
  Disconnect(server);
  std::lock_guard<std::mutex> lock(server->end_mutex);
  server->thread_ended = true;
  server->ended.notify_all();
}

enum WaitResult : uint8_t { kWaitReady, kWaitFailed, kWaitLate };

// Runs the main loop on the caller's thread until ready() or failed(), or
// the deadline passes.
template <typename Ready, typename Failed>
WaitResult WaitFor(ServerOutput* server, Clock::time_point deadline, Ready ready, Failed failed) {
  for (;;) {
    if (ready()) return kWaitReady;
    if (failed()) return kWaitFailed;
    if (MsLeft(deadline) <= 0) return kWaitLate;
    if (!IterateUntil(server->loop, deadline)) return kWaitFailed;
  }
}

WaitResult Connect(ServerOutput* server) {
  server->loop = pa_mainloop_new();
  if (server->loop == nullptr) return kWaitFailed;
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
  server->context =
      pa_context_new_with_proplist(pa_mainloop_get_api(server->loop), "page", properties);
  pa_proplist_free(properties);
  if (server->context == nullptr) return kWaitFailed;
  // No autospawn: without a running server, SDL's own devices play.
  if (pa_context_connect(server->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return kWaitFailed;
  }
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(kAudioOutputOpenLimitMs);
  pa_context* const context = server->context;
  return WaitFor(
      server, deadline, [context] { return pa_context_get_state(context) == PA_CONTEXT_READY; },
      [context] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); });
}

WaitResult ConnectStream(ServerOutput* server, uint32_t rate_hz) {
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_S16NE;
  spec.rate = rate_hz;
  spec.channels = kAudioOutputChannels;
  if (!pa_sample_spec_valid(&spec)) return kWaitFailed;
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
  if (stream == nullptr) return kWaitFailed;
  server->stream = stream;
  pa_buffer_attr attributes;
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = server->buffer_frames * kFrameBytes;
  // Plays once all but a period of the buffer is there (a drain plays a
  // shorter page); held-back silence is never more than a period.
  attributes.prebuf = (server->buffer_frames - server->period_frames) * kFrameBytes;
  attributes.minreq = server->period_frames * kFrameBytes;
  attributes.fragsize = static_cast<uint32_t>(-1);
  if (pa_stream_connect_playback(stream, nullptr, &attributes, PA_STREAM_NOFLAGS, nullptr,
                                 nullptr) < 0) {
    return kWaitFailed;
  }
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(kAudioOutputOpenLimitMs);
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

ServerOpenResult ServerOutputOpen() {
  if (Server != nullptr) return kServerOpened;
  ServerOutput* server = new ServerOutput;
  const WaitResult connected = Connect(server);
  if (connected != kWaitReady) {
    Disconnect(server);
    FreeLoop(server);
    delete server;
    return connected == kWaitLate ? kServerSilent : kServerAbsent;
  }
  Server = server;
  return kServerOpened;
}

bool ServerOutputAwaitsStart() {
  return Server != nullptr && Server->stream == nullptr;
}

bool ServerOutputStartAt(uint32_t rate_hz, bool* silent) {
  *silent = false;
  ServerOutput* const server = Server;
  if (server == nullptr || server->stream != nullptr) return false;
  const WaitResult connected = ConnectStream(server, rate_hz);
  if (connected != kWaitReady) {
    *silent = connected == kWaitLate;
    DropStream(server);
    return false;
  }
  server->thread = std::thread(RunClient, server);
  return true;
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
