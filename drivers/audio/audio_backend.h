// The two devices behind the audio output (audio_output.h), each in its own
// file so that SDL and the sound server's client library are each included
// in one place only:
//   sdl_output.cpp     SDL's audio device (ALSA, the disk and dummy
//                      drivers the tests use, any server SDL reaches) and
//                      the sample-rate converter
//   server_output.cpp  a direct client of a PulseAudio server (PipeWire's
//                      PulseAudio service answers it too)
// Both call AudioOutputRenderPeriod on their audio thread, holding their
// own lock, for every period the device asks for; the front in
// audio_output.cpp chooses between them and bounds the close.
#pragma once

#include <stdint.h>

// The front's render step: the opened driver's render function, or silence.
void AudioOutputRenderPeriod(int16_t* frames, uint32_t frame_count);

// SDL's device, with the period AudioOutputPeriodFramesFor gives for its
// driver; without_servers: only the drivers
// AudioOutputSdlDriversWithoutServers leaves. Open: false, with nothing
// open, when SDL cannot open audio.
bool SdlOutputOpen(bool with_drain, bool without_servers);
void SdlOutputLock();
void SdlOutputUnlock();
// Everything the callback returned is still played; blocks until SDL's
// audio thread is gone, which a stalled server can make for ever (the
// front bounds it).
void SdlOutputClose();

// The sound server. Open: false, with nothing open, when no server answers
// within a short wait (no autospawn) or it refuses the stream. With
// at_sound_rate the stream waits for ServerOutputStartAt; else it starts
// at kAudioOutputRateHz. StartAt: false when the server refuses a stream
// at that rate (the client then still waits).
bool ServerOutputOpen(bool at_sound_rate);
bool ServerOutputAwaitsStart();
bool ServerOutputStartAt(uint32_t rate_hz);
void ServerOutputLock();
void ServerOutputUnlock();
// Drops what the server holds unplayed, at once; safe from any thread.
void ServerOutputDiscard();
// Plays out what was handed to the server since the last discard (bounded
// by the buffer's length plus a margin), then disconnects. Returns once the
// client's thread has ended, or false after limit_ms without that (the
// thread is then left behind, its state abandoned).
bool ServerOutputClose(uint32_t limit_ms);
