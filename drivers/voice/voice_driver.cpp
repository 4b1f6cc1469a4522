// The hosted voice driver: the driver calls on the program's thread, and the
// playback that runs on the audio output's thread where the card's
// interrupt used to run.
//
// Playback pipeline, all on the audio thread, advanced only by the frames
// the device asks for:
//
//   chain --VocDecodeNext--> piece (S16 at the sound's rate)
//         --AudioConverter--> device frames --> queue --> device
//
// One converter serves one run of pieces of the same rate and channel
// count. When the format changes, or the chain ends, the converter is
// finished (its last frames come out exactly) and drained into the queue
// before the next one starts, so the sound keeps its exact length.
//
// The status rule, which makes buffer boundaries seamless: every period the
// queue is filled to the period being rendered plus one more period of
// look-ahead. The status falls to 0 when the chain has been decoded to its
// end, every converter is drained, and what is left in the queue after the
// period just rendered is at most one period (kAudioOutputPeriodFrames).
// The program has until the next period starts to hand over the next chain,
// whose frames are decoded at once, on the program's thread, and join the
// queue right behind the old chain's last ones: no silence is inserted, even
// when chains are shorter than a period. If no chain comes, the next period plays out what
// is left (and AudioOutputClose waits for that), so the tail is never cut.
#include "drivers/voice/voice_driver.h"

#include <string.h>

#include "drivers/audio/audio_output.h"
#include "drivers/voice/voc_chain_decoder.h"
#include "drivers/voice/voice_driver_interface.h"
#include "drivers/voice/voice_render.h"
#include "platform/driver_host.h"
#include "platform/far_memory.h"

namespace {

enum : uint32_t {
  kLookAheadFrames = kAudioOutputPeriodFrames,
  kChunkFrames = kAudioOutputPeriodFrames,
  kQueueCapacityFrames = kChunkFrames + kLookAheadFrames,
  // Source frames decoded per piece.
  kPieceFrames = 512,
  kMarkerSlots = 16,
  // Work bounds of one fill: steps of the fill loop, and steps that bring no
  // sound (markers, idle block walks) after which the rest of the period
  // stays silent. An endless loop of blocks without sound thus costs a
  // bounded amount of work per period.
  kFillStepLimit = 8192,
  kSoundlessStepLimit = 64,
  // Converters started in one fill: a chain of tiny blocks whose rates
  // keep changing costs a new converter per block; past this many the rest
  // waits for the next period.
  kConverterStartsPerFill = 32,
};

struct PendingMarker {
  uint64_t position_frames;  // queue position at which playback reaches it
  uint16_t value;
};

struct VoiceDriverState {
  // Kept for the program's sake; the host's device needs neither.
  uint16_t base_io_port;
  uint16_t irq;
  bool speaker_on;

  uint16_t* status_word;
  uint16_t status;
  bool playing;  // a chain was handed over and its status has not fallen yet

  VocChainDecoder decoder;

  AudioConverter* converter;
  VocFormat converter_format;
  bool converter_finished;
  uint64_t converter_base_frames;  // queue position of its first output frame
  uint64_t converter_frames_in;

  int16_t piece[kPieceFrames * 2];
  uint32_t piece_frames;  // a decoded piece waiting for its converter
  VocFormat piece_format;

  int16_t queue[kQueueCapacityFrames * 2];
  uint32_t queue_frames;
  uint64_t queue_written_frames;  // ever put into the queue
  uint64_t queue_played_frames;   // ever taken out of it

  PendingMarker markers[kMarkerSlots];
  uint32_t marker_count;
};

VoiceDriverState g_voice;

void WriteStatus(uint16_t value) {
  const bool changed = g_voice.status != value;
  g_voice.status = value;
  if (g_voice.status_word == nullptr) return;
  __atomic_store_n(g_voice.status_word, value, __ATOMIC_RELEASE);
  if (changed) SignalDriverStatusChange();  // a waiting program sees it at once
}

void DropConverter() {
  AudioConverterDestroy(g_voice.converter);
  g_voice.converter = nullptr;
  g_voice.converter_finished = false;
}

// Forgets everything queued or decoded; the format state stays.
void ResetPlayback() {
  VocDecoderDropChain(&g_voice.decoder);
  DropConverter();
  g_voice.piece_frames = 0;
  g_voice.queue_frames = 0;
  g_voice.marker_count = 0;
  g_voice.playing = false;
}

void FireMarker(uint32_t index) {
  WriteStatus(g_voice.markers[index].value);
  memmove(&g_voice.markers[index], &g_voice.markers[index + 1],
          (g_voice.marker_count - index - 1) * sizeof(PendingMarker));
  --g_voice.marker_count;
}

void FireMarkersUpTo(uint64_t position_frames) {
  while (g_voice.marker_count > 0 && g_voice.markers[0].position_frames <= position_frames) {
    FireMarker(0);
  }
}

void QueueMarker(uint16_t value) {
  if (g_voice.marker_count == kMarkerSlots) FireMarker(0);  // too many waiting: the oldest now
  uint64_t position = g_voice.queue_written_frames;
  if (g_voice.converter != nullptr) {
    position = g_voice.converter_base_frames +
               AudioConverterOutputFramesFor(g_voice.converter, g_voice.converter_frames_in);
  }
  g_voice.markers[g_voice.marker_count].position_frames = position;
  g_voice.markers[g_voice.marker_count].value = value;
  ++g_voice.marker_count;
}

bool SameFormat(const VocFormat& a, const VocFormat& b) {
  return a.rate_hz == b.rate_hz && a.channels == b.channels;
}

bool ChainFullyDecoded() {
  return g_voice.decoder.chain_ended && g_voice.piece_frames == 0 && g_voice.converter == nullptr;
}

// Brings the queue up to target_frames, or as far as the chain and the work
// bounds allow.
void FillQueue(uint32_t target_frames) {
  uint32_t soundless_steps = 0;
  uint32_t converter_starts = 0;
  for (uint32_t step = 0; step < kFillStepLimit && g_voice.queue_frames < target_frames; ++step) {
    if (g_voice.converter != nullptr) {
      const uint32_t got =
          AudioConverterGet(g_voice.converter, g_voice.queue + 2 * g_voice.queue_frames,
                            target_frames - g_voice.queue_frames);
      if (got > 0) {
        g_voice.queue_frames += got;
        g_voice.queue_written_frames += got;
        continue;
      }
      if (g_voice.converter_finished) {
        DropConverter();
        continue;
      }
    }
    if (g_voice.piece_frames > 0) {
      if (g_voice.converter != nullptr &&
          !SameFormat(g_voice.converter_format, g_voice.piece_format)) {
        AudioConverterFinish(g_voice.converter);
        g_voice.converter_finished = true;
        continue;
      }
      if (g_voice.converter == nullptr) {
        if (converter_starts++ == kConverterStartsPerFill) break;
        g_voice.converter =
            AudioConverterCreate(g_voice.piece_format.rate_hz, g_voice.piece_format.channels);
        if (g_voice.converter == nullptr) {  // refused: the piece cannot be played
          g_voice.piece_frames = 0;
          continue;
        }
        g_voice.converter_format = g_voice.piece_format;
        g_voice.converter_base_frames = g_voice.queue_written_frames;
        g_voice.converter_frames_in = 0;
      }
      if (AudioConverterPut(g_voice.converter, g_voice.piece, g_voice.piece_frames)) {
        g_voice.converter_frames_in += g_voice.piece_frames;
      }
      g_voice.piece_frames = 0;
      continue;
    }
    if (g_voice.decoder.chain_ended) {
      if (g_voice.converter != nullptr && !g_voice.converter_finished) {
        AudioConverterFinish(g_voice.converter);
        g_voice.converter_finished = true;
        continue;
      }
      break;
    }
    const VocPiece piece = VocDecodeNext(&g_voice.decoder, g_voice.piece, kPieceFrames);
    switch (piece.kind) {
      case kVocPieceSound:
        g_voice.piece_frames = piece.frames;
        g_voice.piece_format = piece.format;
        soundless_steps = 0;
        break;
      case kVocPieceMarker:
        QueueMarker(piece.marker_value);
        ++soundless_steps;
        break;
      case kVocPieceIdle:
        ++soundless_steps;
        break;
      case kVocPieceEnd:
        break;
    }
    if (soundless_steps >= kSoundlessStepLimit) break;
  }
}

// The status rule: the chain is decoded to its end and at most one period
// is left to play, so the program may hand over the next chain now.
void FinishChainIfDone() {
  if (g_voice.playing && ChainFullyDecoded() && g_voice.queue_frames <= kLookAheadFrames) {
    FireMarkersUpTo(UINT64_MAX);
    VocDecoderDropChain(&g_voice.decoder);
    g_voice.playing = false;
    WriteStatus(voice_driver::kStatusIdle);
  }
}

void RenderChunk(int16_t* frames, uint32_t frame_count) {
  if (g_voice.playing) FillQueue(frame_count + kLookAheadFrames);
  uint32_t taken = frame_count < g_voice.queue_frames ? frame_count : g_voice.queue_frames;
  memcpy(frames, g_voice.queue, static_cast<size_t>(taken) * 2 * sizeof(int16_t));
  memset(frames + 2 * taken, 0, static_cast<size_t>(frame_count - taken) * 2 * sizeof(int16_t));
  g_voice.queue_frames -= taken;
  memmove(g_voice.queue, g_voice.queue + 2 * taken,
          static_cast<size_t>(g_voice.queue_frames) * 2 * sizeof(int16_t));
  g_voice.queue_played_frames += taken;
  FireMarkersUpTo(g_voice.queue_played_frames);
  FinishChainIfDone();
}

void RenderCallback(int16_t* frames, uint32_t frame_count, void*) {
  VoiceRenderFrames(frames, frame_count);
}

bool PendingCallback(void*) {
  return VoiceRenderPending();
}

void* FarArgument(const DriverCallRecord* registers, uint32_t* length_bytes) {
  const FarAddress address = {registers->es, registers->di};
  void* memory = FarPointer(address);
  *length_bytes = memory == nullptr ? 0 : FarBytesAvailable(address);
  return memory;
}

}  // namespace

void VoiceRenderReset() {
  AudioOutputLock();
  ResetPlayback();
  VocDecoderReset(&g_voice.decoder);
  g_voice.status_word = nullptr;
  g_voice.status = voice_driver::kStatusIdle;
  g_voice.queue_written_frames = 0;
  g_voice.queue_played_frames = 0;
  AudioOutputUnlock();
}

void VoiceRenderSetStatusWord(uint16_t* word) {
  AudioOutputLock();
  g_voice.status_word = word;
  AudioOutputUnlock();
}

void VoiceRenderStartChain(const uint8_t* chain, uint32_t length_bytes) {
  AudioOutputLock();
  // A chain still playing (the caller did not wait for the status) gives way
  // to the new one; what is already queued still plays.
  VocDecoderDropChain(&g_voice.decoder);
  if (chain == nullptr || length_bytes == 0) {
    g_voice.playing = false;
    WriteStatus(voice_driver::kStatusIdle);
  } else {
    VocDecoderStartChain(&g_voice.decoder, chain, length_bytes);
    g_voice.playing = true;
    WriteStatus(voice_driver::kStatusBusy);
    // Decoded at once, not at the next period: a chain shorter than a
    // period joins the queue now, and if it leaves the queue short the
    // status falls at once, so short chains handed over back to back keep
    // the period being played full.
    FillQueue(kQueueCapacityFrames);
    FinishChainIfDone();
  }
  AudioOutputUnlock();
}

void VoiceRenderStop() {
  AudioOutputLock();
  ResetPlayback();
  WriteStatus(voice_driver::kStatusIdle);
  AudioOutputUnlock();
}

void VoiceRenderFrames(int16_t* frames, uint32_t frame_count) {
  while (frame_count > 0) {
    const uint32_t chunk = frame_count < kChunkFrames ? frame_count : kChunkFrames;
    RenderChunk(frames, chunk);
    frames += 2 * chunk;
    frame_count -= chunk;
  }
}

bool VoiceRenderPending() {
  return g_voice.playing || g_voice.queue_frames > 0 || g_voice.converter != nullptr;
}

uint16_t VoiceRenderStatus() {
  AudioOutputLock();
  const uint16_t status = g_voice.status;
  AudioOutputUnlock();
  return status;
}

void HostedVoiceDriverCall(DriverCallRecord* registers) {
  switch (registers->bx) {
    case voice_driver::kSetBaseIo:
      g_voice.base_io_port = registers->ax;
      break;
    case voice_driver::kSetIrq:
      g_voice.irq = registers->ax;
      break;
    case voice_driver::kInit: {
      if (!AudioOutputIsOpen()) {
        ResetPlayback();
        VocDecoderReset(&g_voice.decoder);
      }
      const bool open = AudioOutputOpenWithDrain(RenderCallback, PendingCallback, nullptr);
      registers->ax = open ? voice_driver::kInitReady : voice_driver::kInitFailed;
      break;
    }
    case voice_driver::kSpeaker:
      g_voice.speaker_on = registers->ax != 0;
      break;
    case voice_driver::kSetStatusWord: {
      uint32_t length_bytes = 0;
      void* word = FarArgument(registers, &length_bytes);
      // A word the driver cannot store into atomically is not taken.
      const bool usable = word != nullptr && length_bytes >= sizeof(uint16_t) &&
                          (reinterpret_cast<uintptr_t>(word) % alignof(uint16_t)) == 0;
      VoiceRenderSetStatusWord(usable ? static_cast<uint16_t*>(word) : nullptr);
      break;
    }
    case voice_driver::kOutput: {
      uint32_t length_bytes = 0;
      const void* chain = FarArgument(registers, &length_bytes);
      // Without a device nothing would ever play the chain down.
      if (!AudioOutputIsOpen()) chain = nullptr;
      VoiceRenderStartChain(static_cast<const uint8_t*>(chain), length_bytes);
      break;
    }
    case voice_driver::kTerminate:
      VoiceRenderStop();
      break;
    default:
      break;
  }
}
