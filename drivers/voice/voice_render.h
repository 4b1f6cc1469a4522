// The audio side of the hosted voice driver, reachable without a device:
// the same state and the same render function the device's audio thread
// runs, so tests, benchmarks and fuzzers can hand a chain over with a plain
// pointer and render device frames (44,100 Hz stereo) themselves.
//
// HostedVoiceDriverCall is built on these. With the output open, the
// functions that change what plays hold the audio thread off while they do.
#pragma once

#include <stdint.h>

// Nothing playing, nothing queued, a fresh format state, no status word.
void VoiceRenderReset();
// The word the driver writes its status into (nullptr: none). Writes are
// atomic stores with release order.
void VoiceRenderSetStatusWord(uint16_t* word);
// Starts playing the chain of length_bytes at chain (what VoiceOutput does).
// The chain is decoded at once as far as the queue allows; the status reads
// 0xFFFF until the chain is decoded to its end with at most one period left
// to play, so a short chain may give the status back before this returns.
void VoiceRenderStartChain(const uint8_t* chain, uint32_t length_bytes);
// Silences the output and forgets the chain (what VoiceTerminate does).
void VoiceRenderStop();
// Renders frame_count interleaved stereo frames, as the device's callback.
void VoiceRenderFrames(int16_t* frames, uint32_t frame_count);
// True while the driver holds frames of sound not yet rendered, or a chain.
bool VoiceRenderPending();
// True until kAudioOutputLatencyFrames of silence have been rendered behind
// the last sound, so the device has played what it was given; never after a
// stop, which wants the sound gone at once.
bool VoiceRenderTailInDevice();
// True while the device's first callback after opening waits for the first
// chain (at most a tenth of a second), so that the stream starts with the
// page's sound instead of silence queued ahead of it.
bool VoiceRenderFirstCallbackWaiting();
// The status the driver last wrote (also when no word is registered).
uint16_t VoiceRenderStatus();
