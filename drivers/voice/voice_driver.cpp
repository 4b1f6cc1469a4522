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
// One converter serves every piece of the same rate and channel count, for
// as long as that format lasts: across blocks and across chains, so a chain
// handed over while the last one plays continues the same converted
// waveform, frame for frame. A converter is finished (its last frames come
// out exactly) only where the format really changes, or where the queue
// would otherwise run dry with no chain to follow (the end of the page, or a
// chain handed over too late); finishing pads the converter's input with
// silence, so doing it at a seam would put a dip into the sound there.
//
// The status rule, which makes buffer boundaries seamless: every period the
// queue is filled to the period being rendered plus one callback's worth of
// look-ahead (look_ahead_frames, 1024 to 4096 frames). The status falls to 0
// when the chain has been decoded to its end and what is left in the queue
// after the period just rendered is at most that look-ahead; the frames a
// converter holds back for its own look-ahead come on top. The program has until the next
// period starts to hand over the next chain, whose frames are decoded at
// once, on the program's thread, and join the queue right behind the old
// chain's last ones: no silence is inserted, even when chains are shorter
// than a period. If no chain comes, the next period finishes the converter
// and plays out what is left; AudioOutputClose waits for that, and then for
// the device's own latency in silence, so the tail is never cut.
//
// The first sound: the device opens at init, before the program has read
// its first buffer, and its first callback comes at once. Silence returned
// there would sit in a sound server's buffer ahead of the page's first
// sample, a whole period late. So the first callback after the device
// opens waits (briefly, bounded) for the first chain, which the program's
// thread hands over through a mailbox while that callback holds the
// device; the stream then starts with the sound itself.
#include "drivers/voice/voice_driver.h"

#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "drivers/audio/audio_output.h"
#include "drivers/voice/voc_chain_decoder.h"
#include "drivers/voice/voice_driver_interface.h"
#include "drivers/voice/voice_render.h"
#include "platform/driver_host.h"
#include "platform/far_memory.h"

namespace {

enum : uint32_t {
  kChunkFrames = kAudioOutputPeriodFrames,
  // The look-ahead covers the device's callback, whichever period it asked
  // for (see look_ahead_frames).
  kMaxLookAheadFrames = kAudioOutputLongestPeriodFrames,
  kQueueCapacityFrames = kChunkFrames + kMaxLookAheadFrames,
  // Source frames decoded per piece.
  kPieceFrames = 512,
  kMarkerSlots = 16,
  // Steps of one fill's loop, a bound on its work whatever the converter
  // does; the chain's own share of a fill is bounded as in the DOS driver
  // (voice_driver_interface.h): kWorkPerSecond units for each second of
  // the queue the fill makes, counted across sounds, after which the rest
  // of the period stays silent.
  kFillStepLimit = 8192,
  // A fill may always begin one sound block and decode a frame of it.
  kLeastWalkWork = voice_driver::kBlockWork + voice_driver::kBeginWork + 1,
  // Decoder calls that look for the first sound's rate.
  kFirstSoundCalls = 64,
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
  // The card settings: the host's device needs neither, but init refuses
  // what no card could be set to, as the DOS driver does, so the setting
  // the player shows is the one a card would use. Defaults as BLASTER's.
  uint16_t base_io_port = 0x220;
  uint16_t irq = 7;
  bool speaker_on;

  // Set and read by the program without the device's lock, which the
  // first callback holds while it waits for the first chain.
  std::atomic<uint16_t*> status_word{nullptr};
  std::atomic<uint16_t> status{0};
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

  // Frames kept queued beyond the chunk being rendered: one callback's
  // worth (at least a period), so the program has a whole callback's time
  // to hand over the next chain once the status falls.
  uint32_t look_ahead_frames = kAudioOutputPeriodFrames;

  int16_t queue[kQueueCapacityFrames * 2];
  uint32_t queue_frames;
  uint64_t queue_written_frames;  // ever put into the queue
  uint64_t queue_played_frames;   // ever taken out of it

  PendingMarker markers[kMarkerSlots];
  uint32_t marker_count;

  // Silence still to be rendered behind the last sound before the device
  // may be closed (see VoiceRenderTailInDevice).
  uint32_t tail_frames_owed;
};

VoiceDriverState Voice;

// The hand-over of the first chain to the device's first callback. Lock
// order: the device's lock, then this mutex; the program's thread never
// takes the device's lock while holding it.
struct FirstChainMailbox {
  std::mutex mutex;
  std::condition_variable posted_or_cancelled;
  bool awaited = false;  // the device has opened and no chain has started yet
  bool waiting = false;  // the first callback is waiting for it now
  bool posted = false;
  const uint8_t* chain = nullptr;
  uint32_t length_bytes = 0;
};

FirstChainMailbox FirstChain;

// Long enough for the program to read its first buffer; an end without
// any chain (a usage error) costs at most this at the close.
constexpr std::chrono::milliseconds kFirstChainWait{100};

void WriteStatus(uint16_t value) {
  const bool changed = Voice.status.exchange(value) != value;
  uint16_t* const word = Voice.status_word.load();
  if (word == nullptr) return;
  __atomic_store_n(word, value, __ATOMIC_RELEASE);
  if (changed) SignalDriverStatusChange();  // a waiting program sees it at once
}

void DropConverter() {
  AudioConverterDestroy(Voice.converter);
  Voice.converter = nullptr;
  Voice.converter_finished = false;
}

// Forgets everything queued or decoded; the format state stays.
void ResetPlayback() {
  VocDecoderDropChain(&Voice.decoder);
  DropConverter();
  Voice.piece_frames = 0;
  Voice.queue_frames = 0;
  Voice.marker_count = 0;
  Voice.playing = false;
  Voice.tail_frames_owed = 0;
  AudioOutputHandOverDue(false);
}

void FireMarker(uint32_t index) {
  WriteStatus(Voice.markers[index].value);
  memmove(&Voice.markers[index], &Voice.markers[index + 1],
          (Voice.marker_count - index - 1) * sizeof(PendingMarker));
  --Voice.marker_count;
}

void FireMarkersUpTo(uint64_t position_frames) {
  while (Voice.marker_count > 0 && Voice.markers[0].position_frames <= position_frames) {
    FireMarker(0);
  }
}

void QueueMarker(uint16_t value) {
  if (Voice.marker_count == kMarkerSlots) FireMarker(0);  // too many waiting: the oldest now
  uint64_t position = Voice.queue_written_frames;
  if (Voice.converter != nullptr) {
    position = Voice.converter_base_frames +
               AudioConverterOutputFramesFor(Voice.converter, Voice.converter_frames_in);
  }
  Voice.markers[Voice.marker_count].position_frames = position;
  Voice.markers[Voice.marker_count].value = value;
  ++Voice.marker_count;
}

bool SameFormat(const VocFormat& a, const VocFormat& b) {
  return a.rate_hz == b.rate_hz && a.channels == b.channels;
}

// The converter may still hold the last frames of the chain (its resampler
// looks ahead); they come out in front of the next chain's, or when the
// converter is finished.
bool ChainFullyDecoded() {
  return Voice.decoder.chain_ended && Voice.piece_frames == 0;
}

void FinishConverter() {
  AudioConverterFinish(Voice.converter);
  Voice.converter_finished = true;
}

// Brings the queue up to target_frames, or as far as the chain and the work
// bounds allow.
void FillQueue(uint32_t target_frames) {
  const uint32_t wanted =
      target_frames > Voice.queue_frames ? target_frames - Voice.queue_frames : 0;
  // The budget for the seconds of output this fill makes.
  const uint32_t rate_hz = AudioOutputRateHz() > 0 ? AudioOutputRateHz() : kAudioOutputRateHz;
  const uint64_t wanted_work = uint64_t{voice_driver::kWorkPerSecond} * wanted / rate_hz;
  const uint32_t budget = kLeastWalkWork + static_cast<uint32_t>(wanted_work);
  const uint32_t walk_before = Voice.decoder.walk_work;
  uint32_t frames_decoded = 0;
  uint32_t converter_starts = 0;
  for (uint32_t step = 0; step < kFillStepLimit && Voice.queue_frames < target_frames; ++step) {
    if (Voice.converter != nullptr) {
      const uint32_t got = AudioConverterGet(Voice.converter, Voice.queue + 2 * Voice.queue_frames,
                                             target_frames - Voice.queue_frames);
      if (got > 0) {
        Voice.queue_frames += got;
        Voice.queue_written_frames += got;
        continue;
      }
      if (Voice.converter_finished) {
        DropConverter();
        continue;
      }
    }
    if (Voice.piece_frames > 0) {
      if (Voice.converter != nullptr && !SameFormat(Voice.converter_format, Voice.piece_format)) {
        FinishConverter();
        continue;
      }
      if (Voice.converter == nullptr) {
        if (converter_starts++ == kConverterStartsPerFill) break;
        Voice.converter =
            AudioConverterCreate(Voice.piece_format.rate_hz, Voice.piece_format.channels);
        if (Voice.converter == nullptr) {  // refused: the piece cannot be played
          Voice.piece_frames = 0;
          continue;
        }
        Voice.converter_format = Voice.piece_format;
        Voice.converter_base_frames = Voice.queue_written_frames;
        Voice.converter_frames_in = 0;
      }
      if (AudioConverterPut(Voice.converter, Voice.piece, Voice.piece_frames)) {
        Voice.converter_frames_in += Voice.piece_frames;
      }
      Voice.piece_frames = 0;
      continue;
    }
    if (Voice.decoder.chain_ended) break;
    const uint32_t work = Voice.decoder.walk_work - walk_before + frames_decoded;
    if (work >= budget) break;
    const uint32_t room = budget - work;
    const VocPiece piece =
        VocDecodeNext(&Voice.decoder, Voice.piece, room < kPieceFrames ? room : kPieceFrames);
    switch (piece.kind) {
      case kVocPieceSound:
        Voice.piece_frames = piece.frames;
        Voice.piece_format = piece.format;
        if (!piece.silence) frames_decoded += piece.frames;  // silence costs no work a frame
        break;
      case kVocPieceMarker:
        QueueMarker(piece.marker_value);
        break;
      case kVocPieceIdle:
      case kVocPieceEnd:
        break;
    }
  }
}

// The status rule: the chain is decoded to its end and at most one period
// is left to play, so the program may hand over the next chain now.
void FinishChainIfDone() {
  if (Voice.playing && ChainFullyDecoded() && Voice.queue_frames <= Voice.look_ahead_frames) {
    FireMarkersUpTo(UINT64_MAX);
    VocDecoderDropChain(&Voice.decoder);
    Voice.playing = false;
    AudioOutputHandOverDue(true);
    WriteStatus(voice_driver::kStatusIdle);
  }
}

void RenderChunk(int16_t* frames, uint32_t frame_count) {
  if (Voice.playing) {
    FillQueue(frame_count + Voice.look_ahead_frames);
  } else if (Voice.converter != nullptr) {
    // No chain came to follow the last one: once the queue cannot fill this
    // period, the converter gives up what it still holds, right behind it.
    if (!Voice.converter_finished && Voice.queue_frames < frame_count) FinishConverter();
    FillQueue(frame_count + Voice.look_ahead_frames);
  }
  uint32_t taken = frame_count < Voice.queue_frames ? frame_count : Voice.queue_frames;
  memcpy(frames, Voice.queue, static_cast<size_t>(taken) * 2 * sizeof(int16_t));
  memset(frames + 2 * taken, 0, static_cast<size_t>(frame_count - taken) * 2 * sizeof(int16_t));
  Voice.queue_frames -= taken;
  memmove(Voice.queue, Voice.queue + 2 * taken,
          static_cast<size_t>(Voice.queue_frames) * 2 * sizeof(int16_t));
  Voice.queue_played_frames += taken;
  const uint32_t silent = frame_count - taken;
  if (taken > 0) Voice.tail_frames_owed = kAudioOutputLatencyFrames;
  Voice.tail_frames_owed -= silent < Voice.tail_frames_owed ? silent : Voice.tail_frames_owed;
  FireMarkersUpTo(Voice.queue_played_frames);
  FinishChainIfDone();
}

void StartChainLocked(const uint8_t* chain, uint32_t length_bytes) {
  // A chain still playing (the caller did not wait for the status) gives way
  // to the new one; what is already queued still plays.
  VocDecoderDropChain(&Voice.decoder);
  if (chain == nullptr || length_bytes == 0) {
    Voice.playing = false;
    AudioOutputHandOverDue(false);
    WriteStatus(voice_driver::kStatusIdle);
  } else {
    VocDecoderStartChain(&Voice.decoder, chain, length_bytes);
    Voice.playing = true;
    AudioOutputHandOverDue(false);
    WriteStatus(voice_driver::kStatusBusy);
    // Decoded at once, not at the next period: a chain shorter than a
    // period joins the queue now, and if it leaves the queue short the
    // status falls at once, so short chains handed over back to back keep
    // the period being played full.
    FillQueue(kChunkFrames + Voice.look_ahead_frames);
    FinishChainIfDone();
  }
}

// On the audio thread, holding the device: the first callback waits for
// the first chain and starts it here.
void TakeFirstChain() {
  std::unique_lock<std::mutex> lock(FirstChain.mutex);
  if (!FirstChain.awaited) return;
  FirstChain.waiting = true;
  FirstChain.posted_or_cancelled.wait_for(lock, kFirstChainWait,
                                          [] { return FirstChain.posted || !FirstChain.awaited; });
  FirstChain.waiting = false;
  if (FirstChain.posted) StartChainLocked(FirstChain.chain, FirstChain.length_bytes);
  FirstChain.awaited = false;
  FirstChain.posted = false;
}

// On the program's thread: true when the chain went into the mailbox for
// the first callback. The status reads busy from here on, as VoiceOutput
// promises.
bool PostFirstChain(const uint8_t* chain, uint32_t length_bytes) {
  std::lock_guard<std::mutex> lock(FirstChain.mutex);
  if (!FirstChain.awaited || chain == nullptr || length_bytes == 0) return false;
  FirstChain.chain = chain;
  FirstChain.length_bytes = length_bytes;
  FirstChain.posted = true;
  WriteStatus(voice_driver::kStatusBusy);
  FirstChain.posted_or_cancelled.notify_one();
  return true;
}

void AwaitFirstChain(bool awaited) {
  std::lock_guard<std::mutex> lock(FirstChain.mutex);
  FirstChain.awaited = awaited;
  FirstChain.posted = false;
  FirstChain.posted_or_cancelled.notify_one();
}

void RenderCallback(int16_t* frames, uint32_t frame_count, void*) {
  TakeFirstChain();
  VoiceRenderFrames(frames, frame_count);
}

// The device is closed once the sound is rendered and has had time to
// leave the device.
bool PendingCallback(void*) {
  return VoiceRenderPending() || VoiceRenderTailInDevice();
}

// The rate of the chain's first sound (0: none within its first blocks),
// for an output that plays at it.
uint32_t FirstSoundRateHz(const uint8_t* chain, uint32_t length_bytes) {
  static VocChainDecoder probe;
  VocDecoderReset(&probe);
  VocDecoderStartChain(&probe, chain, length_bytes);
  int16_t frames[2 * 16];
  for (uint32_t call = 0; call < kFirstSoundCalls; ++call) {
    const VocPiece piece = VocDecodeNext(&probe, frames, 16);
    if (piece.kind == kVocPieceSound) return piece.format.rate_hz;
    if (piece.kind == kVocPieceEnd) break;
  }
  return 0;
}

void* FarArgument(const DriverCallRecord* registers, uint32_t* length_bytes) {
  const FarAddress address = {registers->es, registers->di};
  void* memory = FarPointer(address);
  *length_bytes = memory == nullptr ? 0 : FarBytesAvailable(address);
  return memory;
}

}  // namespace

void VoiceRenderReset() {
  AwaitFirstChain(false);
  AudioOutputLock();
  ResetPlayback();
  VocDecoderReset(&Voice.decoder);
  Voice.status_word.store(nullptr);
  Voice.status.store(voice_driver::kStatusIdle);
  Voice.queue_written_frames = 0;
  Voice.queue_played_frames = 0;
  Voice.look_ahead_frames = kAudioOutputPeriodFrames;
  AudioOutputUnlock();
}

void VoiceRenderSetStatusWord(uint16_t* word) {
  Voice.status_word.store(word);
}

void VoiceRenderStartChain(const uint8_t* chain, uint32_t length_bytes) {
  if (PostFirstChain(chain, length_bytes)) return;
  AudioOutputLock();
  StartChainLocked(chain, length_bytes);
  AudioOutputUnlock();
}

void VoiceRenderStop() {
  AwaitFirstChain(false);
  AudioOutputLock();
  // Sound cut short is dropped from the device's buffer too; after the
  // chain's natural end there is nothing left to drop.
  if (VoiceRenderPending()) AudioOutputDiscard();
  ResetPlayback();
  WriteStatus(voice_driver::kStatusIdle);
  AudioOutputUnlock();
}

void VoiceRenderFrames(int16_t* frames, uint32_t frame_count) {
  uint32_t look_ahead =
      frame_count < kAudioOutputPeriodFrames ? kAudioOutputPeriodFrames : frame_count;
  if (look_ahead > kMaxLookAheadFrames) look_ahead = kMaxLookAheadFrames;
  Voice.look_ahead_frames = look_ahead;
  while (frame_count > 0) {
    const uint32_t chunk = frame_count < kChunkFrames ? frame_count : kChunkFrames;
    RenderChunk(frames, chunk);
    frames += 2 * chunk;
    frame_count -= chunk;
  }
}

bool VoiceRenderPending() {
  return Voice.playing || Voice.queue_frames > 0 || Voice.converter != nullptr;
}

bool VoiceRenderFirstCallbackWaiting() {
  std::lock_guard<std::mutex> lock(FirstChain.mutex);
  return FirstChain.waiting;
}

bool VoiceRenderTailInDevice() {
  return Voice.tail_frames_owed > 0;
}

uint16_t VoiceRenderStatus() {
  return Voice.status.load();
}

void HostedVoiceDriverCall(DriverCallRecord* registers) {
  switch (registers->bx) {
    case voice_driver::kVersion:
      registers->ax = voice_driver::kDriverVersion;
      break;
    case voice_driver::kSetBaseIo:
      Voice.base_io_port = registers->ax;
      registers->ax = voice_driver::kAnswerDone;
      break;
    case voice_driver::kSetIrq:
      Voice.irq = registers->ax;
      registers->ax = voice_driver::kAnswerDone;
      break;
    case voice_driver::kInit: {
      if (!voice_driver::CardSettingUsable(Voice.irq, Voice.base_io_port)) {
        registers->ax = voice_driver::kInitBadSetting;
        break;
      }
      if (!AudioOutputIsOpen()) {
        ResetPlayback();
        VocDecoderReset(&Voice.decoder);
      }
      const bool opening = !AudioOutputIsOpen();
      if (opening) AwaitFirstChain(true);
      const bool open = AudioOutputOpenWithDrain(RenderCallback, PendingCallback, nullptr);
      if (opening && !open) AwaitFirstChain(false);
      registers->ax = open ? voice_driver::kInitReady : voice_driver::kInitFailed;
      break;
    }
    case voice_driver::kSpeaker:
      Voice.speaker_on = registers->ax != 0;
      registers->ax = voice_driver::kAnswerDone;
      break;
    case voice_driver::kSetStatusWord: {
      uint32_t length_bytes = 0;
      void* word = FarArgument(registers, &length_bytes);
      // A word the driver cannot store into atomically is not taken.
      const bool usable = word != nullptr && length_bytes >= sizeof(uint16_t) &&
                          (reinterpret_cast<uintptr_t>(word) % alignof(uint16_t)) == 0;
      VoiceRenderSetStatusWord(usable ? static_cast<uint16_t*>(word) : nullptr);
      registers->ax = voice_driver::kAnswerDone;
      break;
    }
    case voice_driver::kOutput: {
      uint32_t length_bytes = 0;
      const void* chain = FarArgument(registers, &length_bytes);
      // Without a device nothing would ever play the chain down.
      const bool open = AudioOutputIsOpen();
      if (!open) chain = nullptr;
      if (chain != nullptr && AudioOutputAwaitsRate()) {
        AudioOutputStartAtRate(FirstSoundRateHz(static_cast<const uint8_t*>(chain), length_bytes));
      }
      VoiceRenderStartChain(static_cast<const uint8_t*>(chain), length_bytes);
      registers->ax = open ? voice_driver::kAnswerDone : voice_driver::kAnswerNotNow;
      break;
    }
    case voice_driver::kStop:
    case voice_driver::kTerminate:
      VoiceRenderStop();
      registers->ax = voice_driver::kAnswerDone;
      break;
    case voice_driver::kRecord:
    case voice_driver::kPause:
    case voice_driver::kContinue:
    case voice_driver::kBreakLoop:
      // Not played here: answered "not possible now", as the DOS driver
      // answers what it cannot do.
      registers->ax = voice_driver::kAnswerNotNow;
      break;
    default:
      registers->ax = voice_driver::kAnswerUnknown;
      break;
  }
}
