// The one audio output of the hosted drivers: 44,100 Hz, signed 16-bit,
// stereo, started at once. The device's audio thread calls the render
// function of whichever driver opened it, one period at a time; that thread
// stands where the sound card's interrupt stood, so the drivers advance by
// the frames they render.
//
// Two devices stand behind it (audio_backend.h):
//   - a direct client of a sound server (PulseAudio, or PipeWire's
//     PulseAudio service) with a long buffer that a stop flushes, so a
//     waiting page wakes a few times a second and a key still falls
//     silent at once;
//   - SDL's audio device, 1024-frame periods, callback model: ALSA, the
//     disk and dummy drivers the tests use, and wherever no server answers.
// Which one opens is AudioOutputChoiceFor's rule (below).
//
// The same module owns the sample-rate conversion the drivers need
// (AudioConverter), so that SDL stays behind this one header.
#pragma once

#include <stdint.h>

enum : uint32_t {
  kAudioOutputRateHz = 44100,
  kAudioOutputChannels = 2,
  kAudioOutputPeriodFrames = 1024,
  // The period asked of a sound server for a driver opened with
  // AudioOutputOpenWithDrain (the voice driver). The server's client
  // library wakes the audio thread for every slice of the period the server
  // takes, so a longer period halves that cost; the server drops what it
  // still holds when the stream closes, so a stop is silent at the exit
  // whatever the period; and that driver's first callback waits for its
  // first sound, so no longer silence goes ahead of it. Devices that play
  // their buffer out at the close (ALSA) keep the short period, so a stop
  // still falls silent within 50 ms there.
  kAudioOutputServerPeriodFrames = 2048,
  // The direct server client's period: it renders this much each time the
  // server has played as much (93 ms), in one call, so a page wakes its
  // thread about 11 times a second (twice with the server's release of the
  // block), and a driver's look-ahead of one callback still gives the
  // program a whole period to hand over its next buffer.
  kAudioOutputClientPeriodFrames = 4096,
  // What the client keeps handed to the server ahead of what it plays
  // (279 ms): it rides out a busy machine, and a stop flushes it
  // (AudioOutputDiscard).
  kAudioOutputClientBufferFrames = 3 * kAudioOutputClientPeriodFrames,
  // The longest period any device asks for in one callback.
  kAudioOutputLongestPeriodFrames = kAudioOutputClientPeriodFrames,
};

// Which device the output opens, from KORVAN_AUDIO_OUTPUT ("server" or
// "sdl" force one; anything else, or unset, leaves the choice to the rule)
// and SDL_AUDIODRIVER (nullptr: unset): the server is tried first when SDL
// would pick its driver itself (unset or empty) or the list's first entry
// names a server ("pulseaudio", "pipewire"); SDL opens when no server
// answers. Any other SDL driver named (alsa, disk, dummy, ...) is SDL's.
enum AudioOutputChoice : uint8_t {
  kAudioOutputServerThenSdl,
  kAudioOutputServerOnly,
  kAudioOutputSdlOnly,
};
AudioOutputChoice AudioOutputChoiceFor(const char* forced, const char* sdl_driver);

// The SDL drivers to try, as a comma-separated list into out (at most
// out_bytes with its terminating 0; empty: none), once the server client
// found no server that answers: a server that refused or stalled our client
// would only hold SDL's server drivers too, whose connect has no deadline.
// From SDL_AUDIODRIVER's list (wanted) without its server drivers; with
// wanted unset or empty, from SDL's own drivers (available, in SDL's order)
// without the servers and without the disk and dummy drivers, which SDL
// never picks by itself.
void AudioOutputSdlDriversWithoutServers(const char* wanted, const char* available, char* out,
                                         uint32_t out_bytes);

// Whether SDL's open may wait on something outside the process (a server,
// a card, ALSA's default routed to a server), so that the output bounds it
// on a thread of its own: always, unless SDL_AUDIODRIVER (sdl_driver,
// nullptr: unset) names only the file and silent drivers, "disk" and
// "dummy", which open at once.
bool AudioOutputSdlOpenMayWait(const char* sdl_driver);

// The period to ask of SDL's audio driver of that name (nullptr: none), for
// a driver opened with a drain or without.
uint32_t AudioOutputPeriodFramesFor(const char* driver_name, bool with_drain);

// Fills frame_count interleaved stereo frames (L, R). Runs on the audio
// thread; must not block (the voice driver's first callback waits, briefly
// and bounded, for the first sound, before anything has been played).
typedef void (*AudioRenderFunction)(int16_t* frames, uint32_t frame_count, void* context);

// Answers whether the driver still holds frames of real sound that it has
// not yet handed to the device. Called by AudioOutputClose with the audio
// thread held off; must not block.
typedef bool (*AudioPendingFunction)(void* context);

// Opens the device and starts it. False, with nothing open, when SDL cannot
// open audio (no device, SDL_AUDIODRIVER naming a missing driver, ...), or
// a sound server took the connection and did not answer. Every step of the
// open is bounded by about a second (kAudioOutputOpenLimitMs), SDL's too,
// and a signal that ends the program ends it at once meanwhile.
//
// A device that stops taking sound (renders nothing for a second: a
// server stopped or gone, a device that hangs) is left: one line on
// standard error says so, and the output renders by its own clock, in
// real time, so the drivers and the page go on as if it played.
// When the output is already open, the new render function and context take
// the place of the old ones and the answer is true.
// A pending test (may be nullptr) lets AudioOutputClose wait for the
// driver's last frames to be heard (see there); the period stays the short
// one everywhere.
bool AudioOutputOpen(AudioRenderFunction render, AudioPendingFunction pending, void* context);
// The same, with a pending test, and on a sound server the longer period
// (kAudioOutputServerPeriodFrames). pending may be nullptr.
bool AudioOutputOpenWithDrain(AudioRenderFunction render, AudioPendingFunction pending,
                              void* context);
bool AudioOutputIsOpen();
// The rate the output renders at: kAudioOutputRateHz, unless the server
// client started its stream at a sound's own rate (AudioOutputStartAtRate).
uint32_t AudioOutputRateHz();
// On a sound server the stream waits, rendering nothing, until the driver
// names the rate it plays at here, once, right before its first sound:
// the voice driver its first sound's own rate (0: none known, the usual
// rate then), so neither the player nor its device resamples; the FM
// driver kAudioOutputRateHz when its music starts. Nothing goes ahead of
// the first sound. AwaitsRate answers whether the output still waits for
// it; every other device starts at once at kAudioOutputRateHz and answers
// false. A server that refuses the stream or does not answer in time
// (kAudioOutputOpenLimitMs) leaves the page to the output's own clock
// (below).
bool AudioOutputAwaitsRate();
void AudioOutputStartAtRate(uint32_t rate_hz);
// The driver has asked the program for its next sound (due) or has it, or
// wants none any more (not due). Called with the lock held. A device that
// fills its buffer faster than real time before it starts to play waits
// for it, briefly and bounded, so the start never outruns the program.
void AudioOutputHandOverDue(bool due);
// Holds whichever thread renders off while the caller changes what it
// renders (one lock, open or closed).
void AudioOutputLock();
void AudioOutputUnlock();
// Drops what the device still holds unplayed of the frames already
// rendered (a sound server's buffer), at once: a driver stopped by the
// sysop calls it, so its sound ends now, not a buffer later. Nothing
// happens where the device holds only its own short period (SDL), or when
// the output is closed. Safe from any thread, with the lock held or not.
void AudioOutputDiscard();
// Closes the device. First, when a pending test was given, waits while it
// answers true, so the frames the driver has decoded but not yet rendered
// are rendered; the wait is capped at kAudioOutputDrainLimitMs, so a driver
// that never runs dry (an endless loop) cannot hold the process. Everything
// the render function has already returned since the last discard is
// still played (a sound server's stream without the silence behind its
// last sound, so the program ends as that sound does); then the audio
// thread is gone. The close is bounded: a
// device that does not finish within kAudioOutputCloseLimitMs more (a
// stalled server, holding SDL's audio thread or ours) is left behind and
// counts as closed, so the process can end without it. Safe to call when
// closed.
void AudioOutputClose();

enum : uint32_t {
  kAudioOutputDrainLimitMs = 300,
  // Beyond the pending wait: the server's buffer played out, and the
  // device's own end.
  kAudioOutputCloseLimitMs = 800,
};

// What the device may still hold, unplayed, of the frames the callback has
// returned: SDL's own buffer and, through SDL's server driver, the server's
// buffer and its sink's latency (about 40 ms on PulseAudio). (The direct
// server client plays its buffer out itself at the close.) A driver whose
// sound has ended keeps rendering this much silence before the device is
// closed, so that closing never cuts the end of what was heard.
enum : uint32_t { kAudioOutputLatencyFrames = 4 * kAudioOutputPeriodFrames };

// --- Sample-rate conversion -------------------------------------------------
// Converts signed 16-bit frames of one source rate and channel count (1 or 2)
// to the output's format (stereo at AudioOutputRateHz when the converter
// is made), through SDL's own audio stream.
// Needs no open device. Frames put come out, in order, as converted frames;
// AudioConverterFinish marks the end of the input, after which exactly
// round(frames put x output rate / source rate) frames come out in all.
struct AudioConverter;

// nullptr when SDL refuses the format (a rate of 0, a channel count SDL does
// not know).
AudioConverter* AudioConverterCreate(uint32_t source_rate_hz, uint32_t source_channels);
void AudioConverterDestroy(AudioConverter* converter);
// False when SDL refuses the data (out of memory); frame_count may be 0.
bool AudioConverterPut(AudioConverter* converter, const int16_t* frames, uint32_t frame_count);
void AudioConverterFinish(AudioConverter* converter);
// Takes up to max_frames converted stereo frames; returns how many.
uint32_t AudioConverterGet(AudioConverter* converter, int16_t* frames, uint32_t max_frames);
// The number of output frames that source_frames input frames stand for:
// round(source_frames x output rate / source rate).
uint64_t AudioConverterOutputFramesFor(const AudioConverter* converter, uint64_t source_frames);
