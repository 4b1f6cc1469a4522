// The two devices behind the audio output (audio_output.h), each in its own
// file so that SDL and the sound server's client library are each included
// in one place only:
//   sdl_output.cpp     SDL's audio device (ALSA, the disk and dummy
//                      drivers the tests use, any server SDL reaches) and
//                      the sample-rate converter; SDL's library is loaded
//                      only when one of them is wanted
//   server_output.cpp  a direct client of a PulseAudio server (PipeWire's
//                      PulseAudio service answers it too)
// Both call AudioOutputRenderPeriod on their audio thread for every period
// the device asks for; the front in audio_output.cpp holds the one render
// lock, chooses between them, bounds every wait on them and, when a device
// stops taking sound, renders by its own clock instead.
#pragma once

#include <stdint.h>

// The front's render step, under its render lock: the opened driver's
// render function, or silence (also once the device has stalled and the
// front's own clock renders in its place).
void AudioOutputRenderPeriod(int16_t* frames, uint32_t frame_count);
// The same while the driver still holds sound or its tail (its pending
// test answers true), for a device that plays out at its close; false,
// with nothing rendered, once it holds none.
bool AudioOutputRenderPendingPeriod(int16_t* frames, uint32_t frame_count);
// While the device fills its buffer before it starts to play: the driver
// has asked the program for its next sound (AudioOutputHandOverDue) and it
// has not come yet. Waits for it, at most limit_ms; false when it did not
// come.
bool AudioOutputAwaitHandOver(uint32_t limit_ms);

// The waits of an open: each bounded by kAudioOutputOpenLimitMs.
enum : uint32_t { kAudioOutputOpenLimitMs = 1000 };

// SDL's device, with the period AudioOutputPeriodFramesFor gives for its
// driver; without_servers: only the drivers
// AudioOutputSdlDriversWithoutServers leaves. Open: false, with nothing
// open, when SDL cannot open audio (or its library is missing). SDL's open
// has no deadline of its own: the front bounds it.
bool SdlOutputOpen(bool with_drain, bool without_servers);
// A thread of ours that called SDL ends: SDL's state for it goes.
void SdlOutputThreadEnds();
// The name of SDL's driver once open (nullptr before).
const char* SdlOutputDriverName();
// Everything the callback returned is still played; blocks until SDL's
// audio thread is gone, which a stalled server can make for ever (the
// front bounds it).
void SdlOutputClose();

// The sound server. Every wait on it is bounded (kAudioOutputOpenLimitMs
// for each step of the open); no autospawn.
enum ServerOpenResult : uint8_t {
  kServerOpened,
  kServerAbsent,  // none runs, or it refused us: another device may play
  kServerSilent,  // it took the connection and did not answer in time
};
// The stream waits for ServerOutputStartAt.
ServerOpenResult ServerOutputOpen();
bool ServerOutputAwaitsStart();
// Starts the stream at that rate; false when the server refuses it or does
// not answer in time (*silent then says which).
bool ServerOutputStartAt(uint32_t rate_hz, bool* silent);
// Drops what the server holds unplayed, at once; safe from any thread.
void ServerOutputDiscard();
// Renders what the driver still holds (AudioOutputRenderPendingPeriod,
// at most limit_ms of sound) and plays out what was handed to the server
// since the last discard, without the silence behind its last sound; then
// disconnects. Returns once the client's thread has ended, or false after
// limit_ms without that (the thread is then left behind, its state
// abandoned).
bool ServerOutputClose(uint32_t limit_ms);
