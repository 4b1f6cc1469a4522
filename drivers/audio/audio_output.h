// The one audio output of the hosted drivers: an SDL device asked for
// 44,100 Hz, signed 16-bit, stereo, 1024-frame buffers, callback model,
// unpaused at once. The device's audio thread calls the render function of
// whichever driver opened it; that thread stands where the sound card's
// interrupt stood, so the drivers advance by the frames they render.
#pragma once

#include <stdint.h>

enum : uint32_t {
  kAudioOutputRateHz = 44100,
  kAudioOutputChannels = 2,
  kAudioOutputPeriodFrames = 1024,
};

// Fills frame_count interleaved stereo frames (L, R). Runs on the audio
// thread; must not block.
typedef void (*AudioRenderFunction)(int16_t* frames, uint32_t frame_count, void* context);

// Opens the device and starts it. False, with nothing open, when SDL cannot
// open audio (no device, SDL_AUDIODRIVER naming a missing driver, ...).
bool AudioOutputOpen(AudioRenderFunction render, void* context);
bool AudioOutputIsOpen();
// Holds the audio thread off while the caller changes what it renders.
void AudioOutputLock();
void AudioOutputUnlock();
// Closes the device. Everything the render function has already returned is
// still played; then the audio thread is gone. Safe to call when closed.
void AudioOutputClose();
