// SDL's audio device for the hosted drivers, and the sample-rate converter
// they share. This is the only file that includes SDL.
//
// SDL's library is loaded (dlopen) the first time its device or its
// resampler is wanted, not at the program's start: a page that a sound
// server plays at the sound's own rate never loads it, and costs neither
// its start-up nor its memory.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "drivers/audio/audio_backend.h"
#include "drivers/audio/audio_output.h"

namespace {

// The SDL functions used here, from the library loaded at run time.
struct SdlLibrary {
  decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction;
  decltype(&SDL_GetNumAudioDrivers) GetNumAudioDrivers;
  decltype(&SDL_GetAudioDriver) GetAudioDriver;
  decltype(&SDL_SetHintWithPriority) SetHintWithPriority;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&SDL_NewAudioStream) NewAudioStream;
  decltype(&SDL_AudioStreamPut) AudioStreamPut;
  decltype(&SDL_AudioStreamFlush) AudioStreamFlush;
  decltype(&SDL_AudioStreamGet) AudioStreamGet;
  decltype(&SDL_AudioStreamClear) AudioStreamClear;
  decltype(&SDL_FreeAudioStream) FreeAudioStream;
  decltype(&SDL_TLSCleanup) TLSCleanup;
};

SdlLibrary Sdl;
bool SdlLoaded = false;
std::once_flag SdlLoad;

template <typename Function>
bool Bind(void* library, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
  return *function != nullptr;
}

// False when the library or one of its functions is missing.
bool LoadSdl() {
  std::call_once(SdlLoad, [] {
    void* const library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    SdlLibrary bound;
    SdlLoaded = Bind(library, "SDL_LogSetOutputFunction", &bound.LogSetOutputFunction) &&
                Bind(library, "SDL_GetNumAudioDrivers", &bound.GetNumAudioDrivers) &&
                Bind(library, "SDL_GetAudioDriver", &bound.GetAudioDriver) &&
                Bind(library, "SDL_SetHintWithPriority", &bound.SetHintWithPriority) &&
                Bind(library, "SDL_InitSubSystem", &bound.InitSubSystem) &&
                Bind(library, "SDL_QuitSubSystem", &bound.QuitSubSystem) &&
                Bind(library, "SDL_GetCurrentAudioDriver", &bound.GetCurrentAudioDriver) &&
                Bind(library, "SDL_OpenAudioDevice", &bound.OpenAudioDevice) &&
                Bind(library, "SDL_PauseAudioDevice", &bound.PauseAudioDevice) &&
                Bind(library, "SDL_CloseAudioDevice", &bound.CloseAudioDevice) &&
                Bind(library, "SDL_NewAudioStream", &bound.NewAudioStream) &&
                Bind(library, "SDL_AudioStreamPut", &bound.AudioStreamPut) &&
                Bind(library, "SDL_AudioStreamFlush", &bound.AudioStreamFlush) &&
                Bind(library, "SDL_AudioStreamGet", &bound.AudioStreamGet) &&
                Bind(library, "SDL_AudioStreamClear", &bound.AudioStreamClear) &&
                Bind(library, "SDL_FreeAudioStream", &bound.FreeAudioStream) &&
                Bind(library, "SDL_TLSCleanup", &bound.TLSCleanup);
    if (SdlLoaded) Sdl = bound;
  });
  return SdlLoaded;
}

SDL_AudioDeviceID Device = 0;
const char* DriverName = nullptr;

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
  for (int i = 0; i < Sdl.GetNumAudioDrivers(); ++i) {
    const char* const name = Sdl.GetAudioDriver(i);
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
  Sdl.SetHintWithPriority(SDL_HINT_AUDIODRIVER, drivers, SDL_HINT_OVERRIDE);
  return true;
}

}  // namespace

bool SdlOutputOpen(bool with_drain, bool without_servers) {
  if (Device != 0) return true;
  if (!LoadSdl()) return false;
  Sdl.LogSetOutputFunction(SdlLogLine, nullptr);
  QuietAlsa();
  if (without_servers && !ChooseDriversWithoutServers()) return false;
  if (Sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) return false;

  SDL_AudioSpec wanted;
  memset(&wanted, 0, sizeof(wanted));
  wanted.freq = kAudioOutputRateHz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = kAudioOutputChannels;
  wanted.samples =
      static_cast<Uint16>(AudioOutputPeriodFramesFor(Sdl.GetCurrentAudioDriver(), with_drain));
  wanted.callback = AudioCallback;
  wanted.userdata = nullptr;
  SDL_AudioSpec obtained;
  // No changes allowed: SDL converts to whatever the hardware takes, so the
  // callback always sees the format above.
  const SDL_AudioDeviceID device = Sdl.OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) {
    Sdl.QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  Device = device;
  DriverName = Sdl.GetCurrentAudioDriver();
  Sdl.PauseAudioDevice(device, 0);
  return true;
}

void SdlOutputThreadEnds() {
  if (SdlLoaded) Sdl.TLSCleanup();
}

const char* SdlOutputDriverName() {
  return Device == 0 ? nullptr : DriverName;
}

void SdlOutputClose() {
  if (Device == 0) return;
  // Callback model: what the callback has returned is played before the
  // device goes away.
  Sdl.CloseAudioDevice(Device);
  Device = 0;
  DriverName = nullptr;
  Sdl.QuitSubSystem(SDL_INIT_AUDIO);
}

// --- Sample-rate conversion -------------------------------------------------
//
// A source at the output's own rate needs no resampler: its frames are
// only made stereo, and SDL is not loaded for them. Every other rate goes
// through SDL's audio stream.
//
// SDL 2.26's SDL_AudioStreamFlush drops up to about 512 input frames of the
// resampler's look-ahead. Finishing therefore puts 1024 frames of silence
// behind the real input before the flush, and then hands out exactly as many
// frames as the real input stands for, so neither sound is lost nor silence
// added.

struct AudioConverter {
  SDL_AudioStream* stream;         // nullptr: the output's rate, no resampling
  std::vector<int16_t> same_rate;  // stereo frames put and not yet taken
  size_t same_rate_taken;          // samples of same_rate already taken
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

void PutSameRate(AudioConverter* converter, const int16_t* frames, uint32_t frame_count) {
  std::vector<int16_t>& queue = converter->same_rate;
  if (converter->same_rate_taken > 0 &&
      (converter->same_rate_taken == queue.size() || converter->same_rate_taken > 65536)) {
    queue.erase(queue.begin(), queue.begin() + converter->same_rate_taken);
    converter->same_rate_taken = 0;
  }
  if (converter->source_channels == 2) {
    queue.insert(queue.end(), frames, frames + 2 * static_cast<size_t>(frame_count));
    return;
  }
  for (uint32_t i = 0; i < frame_count; ++i) {
    queue.push_back(frames[i]);
    queue.push_back(frames[i]);
  }
}

uint32_t GetSameRate(AudioConverter* converter, int16_t* frames, uint32_t max_frames) {
  const size_t left = (converter->same_rate.size() - converter->same_rate_taken) / 2;
  const uint32_t got = left < max_frames ? static_cast<uint32_t>(left) : max_frames;
  memcpy(frames, converter->same_rate.data() + converter->same_rate_taken,
         static_cast<size_t>(got) * kOutputFrameBytes);
  converter->same_rate_taken += 2 * static_cast<size_t>(got);
  return got;
}

}  // namespace

AudioConverter* AudioConverterCreate(uint32_t source_rate_hz, uint32_t source_channels) {
  if (source_rate_hz == 0 || source_rate_hz > 0x7FFFFFFF) return nullptr;
  if (source_channels != 1 && source_channels != 2) return nullptr;
  const uint32_t output_rate_hz = AudioOutputRateHz();
  SDL_AudioStream* stream = nullptr;
  if (source_rate_hz != output_rate_hz) {
    if (!LoadSdl()) return nullptr;
    stream = Sdl.NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(source_channels),
                                static_cast<int>(source_rate_hz), AUDIO_S16SYS,
                                kAudioOutputChannels, static_cast<int>(output_rate_hz));
    if (stream == nullptr) return nullptr;
  }
  AudioConverter* converter = new AudioConverter;
  converter->stream = stream;
  converter->same_rate_taken = 0;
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
  if (converter->stream != nullptr) Sdl.FreeAudioStream(converter->stream);
  delete converter;
}

bool AudioConverterPut(AudioConverter* converter, const int16_t* frames, uint32_t frame_count) {
  if (converter->finished) return false;
  if (frame_count == 0) return true;
  if (converter->stream == nullptr) {
    PutSameRate(converter, frames, frame_count);
  } else {
    const int length_bytes =
        static_cast<int>(frame_count * converter->source_channels * sizeof(int16_t));
    if (Sdl.AudioStreamPut(converter->stream, frames, length_bytes) != 0) return false;
  }
  converter->frames_put += frame_count;
  return true;
}

void AudioConverterFinish(AudioConverter* converter) {
  if (converter->finished) return;
  if (converter->stream != nullptr) {
    int16_t silence[kFlushPaddingFrames * 2];
    memset(silence, 0, sizeof(silence));
    Sdl.AudioStreamPut(
        converter->stream, silence,
        static_cast<int>(kFlushPaddingFrames * converter->source_channels * sizeof(int16_t)));
    Sdl.AudioStreamFlush(converter->stream);
  }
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
  if (converter->stream == nullptr) {
    const uint32_t got = GetSameRate(converter, frames, max_frames);
    converter->frames_taken += got;
    return got;
  }
  const int got_bytes = Sdl.AudioStreamGet(converter->stream, frames,
                                           static_cast<int>(max_frames * kOutputFrameBytes));
  if (got_bytes <= 0) return 0;
  const uint32_t got = static_cast<uint32_t>(got_bytes) / kOutputFrameBytes;
  converter->frames_taken += got;
  if (converter->finished && FramesLeftAfterFinish(converter) == 0) {
    // Whatever is left is the padding's own sound.
    Sdl.AudioStreamClear(converter->stream);
  }
  return got;
}

uint64_t AudioConverterOutputFramesFor(const AudioConverter* converter, uint64_t source_frames) {
  return OutputFramesFor(source_frames, converter->source_rate_hz, converter->output_rate_hz);
}
