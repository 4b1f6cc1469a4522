// SDL's audio device for the hosted drivers, and the sample-rate converter
// they share. This is the only file that includes SDL.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "drivers/audio/audio_backend.h"
#include "drivers/audio/audio_output.h"

namespace {

SDL_AudioDeviceID Device = 0;

// Runs on SDL's audio thread with the device lock held.
void AudioCallback(void*, Uint8* stream, int length_bytes) {
  const uint32_t frame_count =
      static_cast<uint32_t>(length_bytes) / (kAudioOutputChannels * sizeof(int16_t));
  AudioOutputRenderPeriod(reinterpret_cast<int16_t*>(stream), frame_count);
}

bool SdlLogWanted() {
  static const char* const wanted = getenv("KORVAN_SDL_LOG");
  return wanted != nullptr && wanted[0] != '\0';
}

// The console carries only the programs' own lines: SDL's log (the disk
// driver announces itself as CRITICAL) is shown on standard error only when
// KORVAN_SDL_LOG is set to something, for debugging the sound output.
void SdlLogLine(void*, int, SDL_LogPriority, const char* message) {
  if (SdlLogWanted()) fprintf(stderr, "SDL: %s\n", message);
}

// ALSA's library, which SDL's alsa driver loads, writes every error it
// meets ("ALSA lib ..." lines, eight of them on a machine without a sound
// card) straight to standard error. Its error handler is global to the
// library, so the library is loaded here first and its handler replaced by
// one that is silent unless KORVAN_SDL_LOG asks for SDL's own log.
// The library stays loaded: SDL shares the same copy.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
  if (SdlLogWanted()) return;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (alsa == nullptr) return;  // no ALSA: nothing can speak
  typedef int (*SetHandler)(void (*)(const char*, int, const char*, int, const char*, ...));
  const SetHandler set_handler =
      reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set_handler != nullptr) set_handler(QuietAlsaError);
}

// Tells SDL which drivers it may try (see AudioOutputSdlDriversWithoutServers);
// false when none is left.
bool ChooseDriversWithoutServers() {
  char available[512] = "";
  size_t used = 0;
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    const char* const name = SDL_GetAudioDriver(i);
    const size_t length = strlen(name);
    if (used + length + 2 > sizeof(available)) break;
    if (used > 0) available[used++] = ',';
    memcpy(available + used, name, length + 1);
    used += length;
  }
  char drivers[512];
  AudioOutputSdlDriversWithoutServers(getenv("SDL_AUDIODRIVER"), available, drivers,
                                      sizeof(drivers));
  if (drivers[0] == '\0') return false;
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, drivers, SDL_HINT_OVERRIDE);
  return true;
}

}  // namespace

bool SdlOutputOpen(bool with_drain, bool without_servers) {
  if (Device != 0) return true;
  SDL_LogSetOutputFunction(SdlLogLine, nullptr);
  QuietAlsa();
  if (without_servers && !ChooseDriversWithoutServers()) return false;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;

  SDL_AudioSpec wanted;
  SDL_zero(wanted);
  wanted.freq = kAudioOutputRateHz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = kAudioOutputChannels;
  wanted.samples =
      static_cast<Uint16>(AudioOutputPeriodFramesFor(SDL_GetCurrentAudioDriver(), with_drain));
  wanted.callback = AudioCallback;
  wanted.userdata = nullptr;
  SDL_AudioSpec obtained;
  // No changes allowed: SDL converts to whatever the hardware takes, so the
  // callback always sees the format above.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  Device = device;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void SdlOutputLock() {
  if (Device != 0) SDL_LockAudioDevice(Device);
}

void SdlOutputUnlock() {
  if (Device != 0) SDL_UnlockAudioDevice(Device);
}

void SdlOutputClose() {
  if (Device == 0) return;
  // Callback model: what the callback has returned is played before the
  // device goes away.
  SDL_CloseAudioDevice(Device);
  Device = 0;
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
  uint32_t output_rate_hz;  // the output's rate when it was made
  uint32_t source_channels;
  uint64_t frames_put;
  uint64_t frames_taken;
  bool finished;
  uint64_t frames_total;  // valid once finished
};

namespace {

enum : uint32_t { kFlushPaddingFrames = 1024 };
constexpr uint32_t kOutputFrameBytes = kAudioOutputChannels * sizeof(int16_t);

uint64_t OutputFramesFor(uint64_t source_frames, uint32_t source_rate_hz, uint32_t output_rate_hz) {
  return (source_frames * output_rate_hz + source_rate_hz / 2) / source_rate_hz;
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
  const uint32_t output_rate_hz = AudioOutputRateHz();
  SDL_AudioStream* stream = SDL_NewAudioStream(
      AUDIO_S16SYS, static_cast<Uint8>(source_channels), static_cast<int>(source_rate_hz),
      AUDIO_S16SYS, kAudioOutputChannels, static_cast<int>(output_rate_hz));
  if (stream == nullptr) return nullptr;
  AudioConverter* converter = new AudioConverter;
  converter->stream = stream;
  converter->source_rate_hz = source_rate_hz;
  converter->output_rate_hz = output_rate_hz;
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
  converter->frames_total =
      OutputFramesFor(converter->frames_put, converter->source_rate_hz, converter->output_rate_hz);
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
  return OutputFramesFor(source_frames, converter->source_rate_hz, converter->output_rate_hz);
}
