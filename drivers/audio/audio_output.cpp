// The SDL audio device of the hosted drivers, and the sample-rate converter
// they share. This is the only file that includes SDL.
#include "drivers/audio/audio_output.h"

#include <SDL2/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct AudioOutputState {
  SDL_AudioDeviceID device = 0;
  AudioRenderFunction render = nullptr;
  AudioPendingFunction pending = nullptr;
  void* context = nullptr;
};

AudioOutputState Output;

// Runs on SDL's audio thread with the device lock held, so render, pending
// and context cannot change under it.
void AudioCallback(void* userdata, Uint8* stream, int length_bytes) {
  AudioOutputState* output = static_cast<AudioOutputState*>(userdata);
  const uint32_t frame_count =
      static_cast<uint32_t>(length_bytes) / (kAudioOutputChannels * sizeof(int16_t));
  if (output->render == nullptr) {
    memset(stream, 0, static_cast<size_t>(length_bytes));
    return;
  }
  output->render(reinterpret_cast<int16_t*>(stream), frame_count, output->context);
}

// The console carries only the programs' own lines: SDL's log (the disk
// driver announces itself as CRITICAL) is shown on standard error only when
// KORVAN_SDL_LOG is set to something, for debugging the sound output.
void SdlLogLine(void*, int, SDL_LogPriority, const char* message) {
  static const char* const wanted = getenv("KORVAN_SDL_LOG");
  if (wanted != nullptr && wanted[0] != '\0') fprintf(stderr, "SDL: %s\n", message);
}

}  // namespace

namespace {

bool OpenOutput(AudioRenderFunction render, AudioPendingFunction pending, void* context,
                bool with_drain) {
  if (Output.device != 0) {
    SDL_LockAudioDevice(Output.device);
    Output.render = render;
    Output.pending = pending;
    Output.context = context;
    SDL_UnlockAudioDevice(Output.device);
    return true;
  }
  SDL_LogSetOutputFunction(SdlLogLine, nullptr);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;

  Output.render = render;
  Output.pending = pending;
  Output.context = context;

  SDL_AudioSpec wanted;
  SDL_zero(wanted);
  wanted.freq = kAudioOutputRateHz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = kAudioOutputChannels;
  wanted.samples =
      static_cast<Uint16>(AudioOutputPeriodFramesFor(SDL_GetCurrentAudioDriver(), with_drain));
  wanted.callback = AudioCallback;
  wanted.userdata = &Output;
  SDL_AudioSpec obtained;
  // No changes allowed: SDL converts to whatever the hardware takes, so the
  // callback always sees the format above.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) {
    Output.render = nullptr;
    Output.pending = nullptr;
    Output.context = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  Output.device = device;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

}  // namespace

bool AudioOutputOpen(AudioRenderFunction render, void* context, AudioPendingFunction pending) {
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
  return Output.device != 0;
}

void AudioOutputLock() {
  if (Output.device != 0) SDL_LockAudioDevice(Output.device);
}

void AudioOutputUnlock() {
  if (Output.device != 0) SDL_UnlockAudioDevice(Output.device);
}

void AudioOutputClose() {
  if (Output.device == 0) return;
  // Let the driver's decoded tail reach the device: the audio thread keeps
  // calling the render function while we wait, and every period it renders
  // takes frames out of the driver. The wall-clock cap only bounds the wait;
  // it never paces the sound.
  if (Output.pending != nullptr) {
    const Uint64 start_ms = SDL_GetTicks64();
    for (;;) {
      SDL_LockAudioDevice(Output.device);
      const bool still_pending = Output.pending(Output.context);
      SDL_UnlockAudioDevice(Output.device);
      if (!still_pending) break;
      if (SDL_GetTicks64() - start_ms >= kAudioOutputDrainLimitMs) break;
      SDL_Delay(1);
    }
  }
  // Callback model: what the callback has returned is played before the
  // device goes away.
  SDL_CloseAudioDevice(Output.device);
  Output.device = 0;
  Output.render = nullptr;
  Output.pending = nullptr;
  Output.context = nullptr;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// --- Sample-rate conversion -------------------------------------------------
//
// SDL 2.26's SDL_AudioStreamFlush drops up to about 512 input frames of the
// resampler's look-ahead. Finishing therefore puts 1024 frames of silence
// behind the real input before the flush, and then hands out exactly as many
// frames as the real input stands for, so neither sound is lost nor silence
// added.

struct AudioConverter {
  SDL_AudioStream* stream;
  uint32_t source_rate_hz;
  uint32_t source_channels;
  uint64_t frames_put;
  uint64_t frames_taken;
  bool finished;
  uint64_t frames_total;  // valid once finished
};

namespace {

enum : uint32_t { kFlushPaddingFrames = 1024 };
constexpr uint32_t kOutputFrameBytes = kAudioOutputChannels * sizeof(int16_t);

uint64_t OutputFramesFor(uint64_t source_frames, uint32_t source_rate_hz) {
  return (source_frames * kAudioOutputRateHz + source_rate_hz / 2) / source_rate_hz;
}

uint32_t FramesLeftAfterFinish(const AudioConverter* converter) {
  if (converter->frames_taken >= converter->frames_total) return 0;
  const uint64_t left = converter->frames_total - converter->frames_taken;
  return left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(left);
}

}  // namespace

AudioConverter* AudioConverterCreate(uint32_t source_rate_hz, uint32_t source_channels) {
  if (source_rate_hz == 0 || source_rate_hz > 0x7FFFFFFF) return nullptr;
  if (source_channels != 1 && source_channels != 2) return nullptr;
  SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(source_channels),
                                               static_cast<int>(source_rate_hz), AUDIO_S16SYS,
                                               kAudioOutputChannels, kAudioOutputRateHz);
  if (stream == nullptr) return nullptr;
  AudioConverter* converter = new AudioConverter;
  converter->stream = stream;
  converter->source_rate_hz = source_rate_hz;
  converter->source_channels = source_channels;
  converter->frames_put = 0;
  converter->frames_taken = 0;
  converter->finished = false;
  converter->frames_total = 0;
  return converter;
}

void AudioConverterDestroy(AudioConverter* converter) {
  if (converter == nullptr) return;
  SDL_FreeAudioStream(converter->stream);
  delete converter;
}

bool AudioConverterPut(AudioConverter* converter, const int16_t* frames, uint32_t frame_count) {
  if (converter->finished) return false;
  if (frame_count == 0) return true;
  const int length_bytes =
      static_cast<int>(frame_count * converter->source_channels * sizeof(int16_t));
  if (SDL_AudioStreamPut(converter->stream, frames, length_bytes) != 0) return false;
  converter->frames_put += frame_count;
  return true;
}

void AudioConverterFinish(AudioConverter* converter) {
  if (converter->finished) return;
  int16_t silence[kFlushPaddingFrames * 2];
  memset(silence, 0, sizeof(silence));
  SDL_AudioStreamPut(
      converter->stream, silence,
      static_cast<int>(kFlushPaddingFrames * converter->source_channels * sizeof(int16_t)));
  SDL_AudioStreamFlush(converter->stream);
  converter->finished = true;
  converter->frames_total = OutputFramesFor(converter->frames_put, converter->source_rate_hz);
}

uint32_t AudioConverterAvailableFrames(AudioConverter* converter) {
  uint32_t available =
      static_cast<uint32_t>(SDL_AudioStreamAvailable(converter->stream)) / kOutputFrameBytes;
  if (converter->finished) {
    const uint32_t left = FramesLeftAfterFinish(converter);
    if (available > left) available = left;
  }
  return available;
}

uint32_t AudioConverterGet(AudioConverter* converter, int16_t* frames, uint32_t max_frames) {
  if (converter->finished) {
    const uint32_t left = FramesLeftAfterFinish(converter);
    if (max_frames > left) max_frames = left;
  }
  if (max_frames == 0) return 0;
  const int got_bytes = SDL_AudioStreamGet(converter->stream, frames,
                                           static_cast<int>(max_frames * kOutputFrameBytes));
  if (got_bytes <= 0) return 0;
  const uint32_t got = static_cast<uint32_t>(got_bytes) / kOutputFrameBytes;
  converter->frames_taken += got;
  if (converter->finished && FramesLeftAfterFinish(converter) == 0) {
    // Whatever is left is the padding's own sound.
    SDL_AudioStreamClear(converter->stream);
  }
  return got;
}

uint64_t AudioConverterOutputFramesFor(const AudioConverter* converter, uint64_t source_frames) {
  return OutputFramesFor(source_frames, converter->source_rate_hz);
}
