// The CMF music sequencer; the data it reads is described in cmf_sequencer.h.
#include "drivers/fm/cmf_sequencer.h"

#include "drivers/fm/opl_registers.h"
#include "formats/cmf.h"
#include "platform/far_access.h"

namespace {

enum : uint8_t {
  // Tremolo and vibrato deep, rhythm mode off (9 voices) or on.
  kRhythmOffRegister = OplPut(kOplTremoloDepth, 1) | OplPut(kOplVibratoDepth, 1),
  // Built on the off value, so the depth bits stay set in both modes. Neither value sets a drum
  // key, so writing either one also releases the drums.
  kRhythmOnRegister = kRhythmOffRegister | OplPut(kOplRhythmMode, 1),
  // Four groups of 7 bits give at most 0x0FFFFFFF, so adding 1 to a delta cannot overflow 32 bits.
  kMaxVarLengthBytes = 4,
};
// Identities come from separate ranges: table records count up from 0 and stop at 127, built-in
// instruments start at 256, and -1 matches neither, which forces a load.
enum : int16_t { kNoInstrument = -1, kBuiltinIdentityBase = 256 };

void Write(CmfSequencer* s, uint16_t register_index, uint8_t value) {
  s->chip->WriteRegister(register_index, value);
}

void ReportStatus(CmfSequencer* s, uint8_t value) {
  if (s->report_status != nullptr) s->report_status(s->status_context, value);
}

// --- Reading the music data, never past its end ------------------------------
bool ReadByte(CmfSequencer* s, uint8_t* value) {
  // The read position never passes the length, and SkipBytes relies on that for its subtraction.
  if (s->read_position >= s->music_length_bytes) return false;
  *value = FarPeek8(FarAdvance(s->music, s->read_position++));
  return true;
}

// Reads a number stored as 7-bit groups, highest first, where a set top bit means another byte
// follows: 0x81 0x48 gives (1 << 7) | 0x48 = 200. After four bytes it stops even if the last has
// its top bit set. On failure the value is left unassigned, though bytes may have been consumed.
bool ReadVarLength(CmfSequencer* s, uint32_t* value) {
  uint32_t result = 0;
  for (int i = 0; i < kMaxVarLengthBytes; ++i) {
    uint8_t byte;
    if (!ReadByte(s, &byte)) return false;
    result = (result << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) break;
  }
  *value = result;
  return true;
}

bool SkipBytes(CmfSequencer* s, uint32_t length_bytes) {
  // Compares with what is left instead of adding to the position, so a huge length cannot wrap
  // around. A skip that lands exactly at the end is allowed.
  if (length_bytes > s->music_length_bytes - s->read_position) return false;
  s->read_position += length_bytes;
  return true;
}

// --- Instruments ----------------------------------------------------------------
// The record a program plays, and an identity that tells whether a voice
// already holds it. A record of the caller's table is read into scratch.
typedef uint8_t InstrumentRecord[kFmInstrumentBytes];

// The result may point into scratch, so the caller must keep scratch alive for as long as it uses
// the record.
const uint8_t* InstrumentFor(const CmfSequencer* s, uint8_t program, int16_t* identity,
                             InstrumentRecord scratch) {
  if (s->instrument_count == 0) {
    uint8_t builtin = program % kFmBuiltinInstrumentCount;
    *identity = static_cast<int16_t>(kBuiltinIdentityBase + builtin);
    return FmBuiltinInstrument(builtin);
  }
  // Programs wrap at the declared count, not at the number of readable records: with 40 declared,
  // program 45 plays record 5. If only 10 are readable, program 25 stays record 25 and falls
  // through to a built-in one.
  uint16_t record = program % s->instrument_count;
  if (record < s->records_present) {
    *identity = static_cast<int16_t>(record);
    FarCopyToNear(scratch, FarAdvance(s->instrument_table, record * kFmInstrumentBytes),
                  kFmInstrumentBytes);
    return scratch;
  }
  // Declared but not readable: a built-in one stands in.
  uint8_t builtin = record % kFmBuiltinInstrumentCount;
  *identity = static_cast<int16_t>(kBuiltinIdentityBase + builtin);
  return FmBuiltinInstrument(builtin);
}

// Which register each field of an instrument record (formats/cmf.h) loads
// into, in the order they are written: on the modulator, on the carrier, or
// on the voice itself.
enum InstrumentTarget : uint8_t { kOnModulator, kOnCarrier, kOnVoice, kInstrumentTargets };

// One register write: the address is register_base plus the offset that an InstrumentPlace holds
// for the target.
struct InstrumentRegister {
  uint8_t register_base;
  InstrumentTarget target;
  uint8_t record_field;
};

const InstrumentRegister kInstrumentRegisters[] = {
    {kOplCharacterBase, kOnModulator, kCmfModulatorCharacterField},
    {kOplCharacterBase, kOnCarrier, kCmfCarrierCharacterField},
    {kOplLevelBase, kOnModulator, kCmfModulatorLevelField},
    {kOplLevelBase, kOnCarrier, kCmfCarrierLevelField},
    {kOplAttackDecayBase, kOnModulator, kCmfModulatorAttackDecayField},
    {kOplAttackDecayBase, kOnCarrier, kCmfCarrierAttackDecayField},
    {kOplSustainReleaseBase, kOnModulator, kCmfModulatorSustainReleaseField},
    {kOplSustainReleaseBase, kOnCarrier, kCmfCarrierSustainReleaseField},
    {kOplWaveformBase, kOnModulator, kCmfModulatorWaveformField},
    {kOplWaveformBase, kOnCarrier, kCmfCarrierWaveformField},
    {kOplFeedbackBase, kOnVoice, kCmfFeedbackField},
};

// Where an instrument loads: the operator offset or voice of each target
// (kNoTarget: one it does not have), and the level field that each note
// sets from its velocity instead.
enum : uint8_t { kNoTarget = 0xFF };
struct InstrumentPlace {
  // Indexed by InstrumentTarget, so initializers must list modulator, carrier and voice in that
  // order.
  uint8_t at[kInstrumentTargets];
  uint8_t note_level_field;
};

void LoadInstrument(CmfSequencer* s, const InstrumentPlace& place, const uint8_t* record) {
  for (const InstrumentRegister& r : kInstrumentRegisters) {
    uint8_t at = place.at[r.target];
    // The skipped level field is left to the caller, which must write it from the note's velocity.
    // Loading it here would briefly put the record's plain level on the chip.
    if (at == kNoTarget || r.record_field == place.note_level_field) continue;
    Write(s, r.register_base + at, record[r.record_field]);
  }
}

// A voice: both its operators; the carrier's level is the note's.
InstrumentPlace VoicePlace(uint8_t voice) {
  uint8_t modulator = FmModulatorOperator(voice);
  return {{modulator, static_cast<uint8_t>(modulator + kOplCarrierOffset), voice},
          kCmfCarrierLevelField};
}

void LoadVoiceInstrument(CmfSequencer* s, uint8_t voice, const uint8_t* record) {
  LoadInstrument(s, VoicePlace(voice), record);
}

// --- Melodic voices ---------------------------------------------------------------
uint8_t MelodicVoiceCount(const CmfSequencer* s) {
  return s->rhythm_mode ? kFmRhythmMelodicVoices : kFmVoiceCount;
}

// Sets the pitch of a voice and remembers the key and block byte without its key bit. KeyOffVoice
// writes that byte back, so a released note keeps its pitch while it fades.
void WritePitch(CmfSequencer* s, uint8_t voice, uint8_t key, int fine_64ths, bool key_on) {
  FmPitch pitch = FmPitchForKey(key + s->transpose_semitones, fine_64ths);
  // The F-number is split over two registers: 0x2AE puts 2 in the high bits here and 0xAE in the
  // low register.
  uint8_t b0 = OplPut(kOplBlock, pitch.block) | OplPut(kOplFnumberHigh, pitch.fnumber >> 8);
  s->voices[voice].key_off_b0 = b0;
  Write(s, kOplFnumberLowBase + voice, OplPut(kOplFnumberLow, pitch.fnumber));
  // Written last because this register also carries the key bit, so a new note starts with its low
  // pitch byte already in place. If the key is already on, only the pitch changes and the envelope
  // runs on, which Retune depends on.
  Write(s, kOplKeyBlockBase + voice, key_on ? (b0 | OplPut(kOplKeyOn, 1)) : b0);
}

// Only the sounding flag is cleared. The voice keeps its instrument, so a later note with the same
// one needs no reload.
void KeyOffVoice(CmfSequencer* s, uint8_t voice) {
  Write(s, kOplKeyBlockBase + voice, s->voices[voice].key_off_b0);
  s->voices[voice].slot.sounding = false;
}

// Completes LoadVoiceInstrument, which leaves out the carrier level. The velocity is taken from
// the voice, so it must be stored there before this call.
void ApplyCarrierLevel(CmfSequencer* s, uint8_t voice, const uint8_t* record) {
  uint8_t carrier = FmModulatorOperator(voice) + kOplCarrierOffset;
  Write(s, kOplLevelBase + carrier,
        FmVelocityLevel(record[kCmfCarrierLevelField], s->voices[voice].velocity));
}

void MelodicNoteOn(CmfSequencer* s, uint8_t channel, uint8_t key, uint8_t velocity) {
  FmVoiceSlot slots[kFmVoiceCount];
  uint8_t count = MelodicVoiceCount(s);
  for (uint8_t v = 0; v < count; ++v) slots[v] = s->voices[v].slot;
  uint8_t voice = FmChooseVoice(slots, count, channel);
  FmVoiceState& state = s->voices[voice];
  // A voice taken from a sounding note is keyed off first, because the chip starts an envelope
  // only when the key bit goes from 0 to 1.
  if (state.slot.sounding) KeyOffVoice(s, voice);

  int16_t identity;
  InstrumentRecord scratch;
  const uint8_t* record = InstrumentFor(s, s->channels[channel].program, &identity, scratch);
  // Loading costs ten register writes, so it is skipped when the voice already holds this
  // instrument. The level is still written for each note, since velocity may differ.
  if (state.instrument != identity) {
    LoadVoiceInstrument(s, voice, record);
    state.instrument = identity;
  }
  state.velocity = velocity;
  ApplyCarrierLevel(s, voice, record);
  WritePitch(s, voice, key, s->channels[channel].fine_64ths, true);
  state.key = key;
  state.slot = FmVoiceSlot{true, true, channel, ++s->note_serial};
}

void MelodicNoteOff(CmfSequencer* s, uint8_t channel, uint8_t key) {
  uint8_t count = MelodicVoiceCount(s);
  for (uint8_t v = 0; v < count; ++v) {
    const FmVoiceState& state = s->voices[v];
    // The sounding test matters because a released voice keeps its old key and channel. Only the
    // first match is released, so a key struck twice on two voices needs two note-offs.
    if (state.slot.sounding && state.slot.channel == channel && state.key == key) {
      KeyOffVoice(s, v);
      return;
    }
  }
}

// --- Drums --------------------------------------------------------------------------
// The bass drum takes an instrument as its voice does; every other drum
// sounds on one operator, which takes the modulator's fields and whose
// level is the note's.
InstrumentPlace DrumPlace(const FmDrum& d) {
  if (d.two_operators) return VoicePlace(d.pitch_voice);
  // With no carrier, LoadInstrument passes over the five carrier rows and sends the modulator rows
  // to the drum's single operator.
  return {{d.operator_index, kNoTarget, d.pitch_voice}, kCmfModulatorLevelField};
}

void LoadDrumInstrument(CmfSequencer* s, uint8_t drum, const uint8_t* record) {
  LoadInstrument(s, DrumPlace(FmDrumFor(drum)), record);
}

// Loads the drum's current program only if the drum does not hold it yet. It returns the record in
// either case, because DrumNoteOn needs the level byte from it.
const uint8_t* EnsureDrumInstrument(CmfSequencer* s, uint8_t drum, InstrumentRecord scratch) {
  int16_t identity;
  const uint8_t* record =
      InstrumentFor(s, s->channels[kFmFirstDrumChannel + drum].program, &identity, scratch);
  if (s->drum_instrument[drum] != identity) {
    LoadDrumInstrument(s, drum, record);
    s->drum_instrument[drum] = identity;
  }
  return record;
}

// A drum sounds while its key in the rhythm register is set; a drum struck
// again while held is not restarted.
void DrumNoteOn(CmfSequencer* s, uint8_t drum, uint8_t key, uint8_t velocity) {
  FmDrum d = FmDrumFor(drum);
  InstrumentRecord scratch;
  const uint8_t* record = EnsureDrumInstrument(s, drum, scratch);
  uint8_t level_byte = record[DrumPlace(d).note_level_field];
  Write(s, kOplLevelBase + d.operator_index, FmVelocityLevel(level_byte, velocity));
  // The key bit stays off: the voice only supplies the pitch, and the drum is started by its bit
  // in the rhythm register.
  WritePitch(s, d.pitch_voice, key, s->channels[kFmFirstDrumChannel + drum].fine_64ths, false);
  s->rhythm_register |= d.rhythm_bit;
  Write(s, kOplRhythmRegister, s->rhythm_register);
}

void DrumNoteOff(CmfSequencer* s, uint8_t drum) {
  // Clears this drum's bit alone, so other held drums sound on. The key plays no part: any
  // note-off on the channel releases the drum.
  s->rhythm_register &= static_cast<uint8_t>(~FmDrumFor(drum).rhythm_bit);
  Write(s, kOplRhythmRegister, s->rhythm_register);
}

bool IsDrumChannel(const CmfSequencer* s, uint8_t channel) {
  return s->rhythm_mode && channel >= kFmFirstDrumChannel;
}

// --- Whole-chip state ------------------------------------------------------------
void FreeVoices(CmfSequencer* s) {
  // Changes only the records kept here and writes nothing to the chip, so voices that may be
  // sounding must be keyed off as well.
  for (FmVoiceState& voice : s->voices) {
    voice.slot = FmVoiceSlot{false, false, 0, 0};
    voice.key = 0;
    voice.velocity = 0;
    voice.instrument = kNoInstrument;
  }
  for (int16_t& drum : s->drum_instrument) drum = kNoInstrument;
  // Channels fall back to program 0 with no fine tuning, so earlier program changes do not survive
  // a switch of rhythm mode.
  for (FmChannelState& channel : s->channels) channel = FmChannelState{0, 0};
  s->note_serial = 0;
}

void KeyOffEverything(CmfSequencer* s) {
  for (uint8_t v = 0; v < kFmVoiceCount; ++v) KeyOffVoice(s, v);
  // Clears only the drum keys; the rhythm mode and depth bits stay as they are.
  s->rhythm_register &= static_cast<uint8_t>(~OplFieldMask(kOplDrumKeys));
  Write(s, kOplRhythmRegister, s->rhythm_register);
}

// Switching rhythm mode on or off starts the voices afresh.
void SetRhythmMode(CmfSequencer* s, bool on) {
  // Needed because FreeVoices marks voices as silent and MelodicNoteOn keys off only sounding
  // ones. A key bit left set would keep the next note on that voice from starting afresh. This
  // happens even if the mode does not change.
  for (uint8_t v = 0; v < kFmVoiceCount; ++v) KeyOffVoice(s, v);
  FreeVoices(s);
  s->rhythm_mode = on;
  s->rhythm_register = on ? kRhythmOnRegister : kRhythmOffRegister;
  Write(s, kOplRhythmRegister, s->rhythm_register);
}

void EndMusic(CmfSequencer* s) {
  // Cleared before the report, so a status function that asks already finds the music stopped.
  s->playing = false;
  KeyOffEverything(s);
  ReportStatus(s, kFmStatusEnded);
}

// --- Events --------------------------------------------------------------------------
void Retune(CmfSequencer* s, uint8_t channel) {
  uint8_t count = MelodicVoiceCount(s);
  for (uint8_t v = 0; v < count; ++v) {
    const FmVoiceState& state = s->voices[v];
    // Released voices keep the pitch they faded with. In rhythm mode no melodic voice belongs to a
    // drum channel, so a drum takes new tuning at its next strike.
    if (state.slot.sounding && state.slot.channel == channel) {
      WritePitch(s, v, state.key, s->channels[channel].fine_64ths, true);
    }
  }
}

void Controller(CmfSequencer* s, uint8_t channel, uint8_t control, uint8_t value) {
  switch (control) {
    case 0x66:
      // A marker of 0 would make the music look finished while it plays on:
      // the status byte keeps its value then.
      if (value != 0) ReportStatus(s, value);
      break;
    case 0x67:
      SetRhythmMode(s, value != 0);
      break;
    case 0x68:
      // Values 0 to 127 become 0 to 31, so 100 gives 25 here and -25 under 0x69. Both controls set
      // the same field: the later one replaces the earlier instead of adding to it.
      s->channels[channel].fine_64ths = static_cast<int8_t>(value >> 2);
      Retune(s, channel);
      break;
    case 0x69:
      s->channels[channel].fine_64ths = static_cast<int8_t>(-(value >> 2));
      Retune(s, channel);
      break;
    default:
      break;
  }
}

void ProgramChange(CmfSequencer* s, uint8_t channel, uint8_t program) {
  // Stored before anything is loaded, because EnsureDrumInstrument reads the program from the
  // channel. Silent voices are left alone and load it at their next note.
  s->channels[channel].program = program;
  InstrumentRecord scratch;
  if (IsDrumChannel(s, channel)) {
    EnsureDrumInstrument(s, channel - kFmFirstDrumChannel, scratch);
    return;
  }
  // Notes sounding on the channel take the new instrument at once.
  uint8_t count = MelodicVoiceCount(s);
  for (uint8_t v = 0; v < count; ++v) {
    FmVoiceState& state = s->voices[v];
    if (!state.slot.sounding || state.slot.channel != channel) continue;
    int16_t identity;
    const uint8_t* record = InstrumentFor(s, program, &identity, scratch);
    if (state.instrument != identity) {
      LoadVoiceInstrument(s, v, record);
      state.instrument = identity;
      // The new record has its own carrier level, so it is combined again with the velocity of the
      // note still sounding.
      ApplyCarrierLevel(s, v, record);
    }
  }
}

void NoteOn(CmfSequencer* s, uint8_t channel, uint8_t key, uint8_t velocity) {
  if (IsDrumChannel(s, channel)) {
    DrumNoteOn(s, channel - kFmFirstDrumChannel, key, velocity);
  } else {
    MelodicNoteOn(s, channel, key, velocity);
  }
}

void NoteOff(CmfSequencer* s, uint8_t channel, uint8_t key) {
  if (IsDrumChannel(s, channel)) {
    DrumNoteOff(s, channel - kFmFirstDrumChannel);
  } else {
    MelodicNoteOff(s, channel, key);
  }
}

uint8_t ChannelEventDataBytes(uint8_t status) {
  uint8_t kind = status >> 4;
  return (kind == 0xC || kind == 0xD) ? 1 : 2;
}

void ChannelEvent(CmfSequencer* s, uint8_t status, const uint8_t* data) {
  uint8_t channel = status & 0x0F;
  switch (status >> 4) {
    case 0x8:
      NoteOff(s, channel, data[0]);
      break;
    case 0x9:
      // A note-on with velocity 0 counts as a note-off, which lets a file release notes under
      // running status.
      if (data[1] == 0) {
        NoteOff(s, channel, data[0]);
      } else {
        NoteOn(s, channel, data[0], data[1]);
      }
      break;
    case 0xB:
      Controller(s, channel, data[0], data[1]);
      break;
    case 0xC:
      ProgramChange(s, channel, data[0]);
      break;
    default:  // key pressure, channel pressure, pitch bend: read, not applied
      break;
  }
}

// Runs the event at the read position. False when the music ends with it:
// an end-of-music event, or data that runs out or makes no sense.
bool RunEvent(CmfSequencer* s) {
  uint8_t first;
  if (!ReadByte(s, &first)) return false;
  uint8_t data[2] = {0, 0};
  uint8_t have = 0;
  uint8_t status = first;
  // Running status: after 0x90 0x3C 0x40 and a delta, a first byte of 0x3E is the key of another
  // note-on, and only its velocity remains to be read.
  if ((first & 0x80) == 0) {
    if (s->running_status == 0) return false;  // data with no event to belong to
    status = s->running_status;
    data[have++] = first;
  }

  if (status < 0xF0) {
    // System events do not change this, so data bytes that follow one still belong to the last
    // channel event.
    s->running_status = status;
    uint8_t need = ChannelEventDataBytes(status);
    while (have < need) {
      if (!ReadByte(s, &data[have])) return false;
      ++have;
    }
    // Keeps keys, programs and values within 0 to 127 even if a data byte arrives with its top bit
    // set.
    data[0] &= 0x7F;
    data[1] &= 0x7F;
    ChannelEvent(s, status, data);
    return true;
  }

  uint32_t length_bytes;
  switch (status) {
    case 0xF0:
    case 0xF7:
      return ReadVarLength(s, &length_bytes) && SkipBytes(s, length_bytes);
    case 0xFF: {
      uint8_t type;
      if (!ReadByte(s, &type) || !ReadVarLength(s, &length_bytes)) return false;
      // End of track ends the music, as does the stop message 0xFC below.
      if (type == 0x2F) return false;
      return SkipBytes(s, length_bytes);
    }
    case 0xFC:
      return false;
    case 0xF1:
    case 0xF3:
      return SkipBytes(s, 1);
    case 0xF2:
      return SkipBytes(s, 2);
    default:  // other one-byte system messages
      return true;
  }
}

}  // namespace

void SequencerInit(CmfSequencer* sequencer, OplRegisters* chip, FmStatusFunction report_status,
                   void* status_context) {
  *sequencer = CmfSequencer{};
  sequencer->chip = chip;
  sequencer->report_status = report_status;
  sequencer->status_context = status_context;
  sequencer->rhythm_register = kRhythmOffRegister;
  FreeVoices(sequencer);
}

void SequencerSetInstruments(CmfSequencer* sequencer, FarAddress table, uint32_t table_bytes,
                             uint16_t count) {
  // The table is not copied: records are fetched when a program is played, so its memory must stay
  // readable while it is set. A null table leaves no readable records, and programs get built-in
  // instruments.
  uint32_t readable = FarIsNull(table) ? 0 : table_bytes / kFmInstrumentBytes;
  uint32_t present = count < readable ? count : readable;
  if (present > fm_driver::kMaxInstruments)
    present = fm_driver::kMaxInstruments;  // programs stop at 127
  sequencer->instrument_table = table;
  sequencer->instrument_count = count;
  sequencer->records_present = static_cast<uint16_t>(present);
  // Identities are only record numbers, so record 3 of the new table would otherwise pass for
  // record 3 of the old one and not be loaded.
  for (FmVoiceState& voice : sequencer->voices) voice.instrument = kNoInstrument;
  for (int16_t& drum : sequencer->drum_instrument) drum = kNoInstrument;
}

void SequencerSetTranspose(CmfSequencer* sequencer, int16_t semitones) {
  // Heard from the next pitch written; notes already sounding are not moved.
  sequencer->transpose_semitones = semitones;
}

void SequencerPlay(CmfSequencer* sequencer, FarAddress music, uint32_t music_length_bytes) {
  CmfSequencer* s = sequencer;
  s->music = music;
  // Null music counts as empty, so it reports playing and then ended at once.
  s->music_length_bytes = FarIsNull(music) ? 0 : music_length_bytes;
  s->read_position = 0;
  s->running_status = 0;
  // Without this bit an OPL2 ignores the waveform registers that instruments load.
  Write(s, kOplTestRegister, OplPut(kOplWaveformSelectEnable, 1));
  Write(s, kOplKeyboardRegister, 0);
  for (uint8_t v = 0; v < kFmVoiceCount; ++v) KeyOffVoice(s, v);
  SetRhythmMode(s, false);
  s->playing = true;
  ReportStatus(s, kFmStatusPlaying);
  uint32_t first_delta;
  if (!ReadVarLength(s, &first_delta)) {
    EndMusic(s);
    return;
  }
  // The first tick after the start counts as tick 0 of the music.
  s->wait_ticks = first_delta + 1;
}

void SequencerTick(CmfSequencer* sequencer) {
  CmfSequencer* s = sequencer;
  if (!s->playing) return;
  // With a first delta of 0 the wait is 1, so the first tick runs the first event. A delta of 3
  // after an event makes the next one run three ticks later.
  if (s->wait_ticks > 0) --s->wait_ticks;
  // Events with a delta of 0 between them all run within the same tick.
  while (s->playing && s->wait_ticks == 0) {
    if (!RunEvent(s)) {
      EndMusic(s);
      return;
    }
    uint32_t delta;
    if (!ReadVarLength(s, &delta)) {
      EndMusic(s);
      return;
    }
    s->wait_ticks = delta;
  }
}

bool SequencerIsPlaying(const CmfSequencer* sequencer) {
  return sequencer->playing;
}

void SequencerStop(CmfSequencer* sequencer) {
  // Does nothing when no music plays, so the end is not reported twice.
  if (sequencer->playing) EndMusic(sequencer);
}

void SequencerKeyOffAll(CmfSequencer* sequencer) {
  // Playing goes on: the read position and wait are untouched, and later notes sound as usual.
  KeyOffEverything(sequencer);
}

void SequencerReset(CmfSequencer* sequencer) {
  CmfSequencer* s = sequencer;
  s->playing = false;
  s->music = FarAddress{0, 0};
  s->music_length_bytes = 0;
  s->read_position = 0;
  for (uint8_t v = 0; v < kFmVoiceCount; ++v) {
    uint8_t modulator = FmModulatorOperator(v);
    // Runs twice, for the modulator and then the carrier.
    for (uint8_t op = modulator; op <= modulator + kOplCarrierOffset; op += kOplCarrierOffset) {
      Write(s, kOplLevelBase + op, OplPut(kOplTotalLevel, 0x3F));            // full attenuation
      Write(s, kOplSustainReleaseBase + op, OplPut(kOplReleaseRate, 0x0F));  // fastest release
    }
    // Makes the key-off below clear the block and high pitch bits too.
    s->voices[v].key_off_b0 = 0;
    KeyOffVoice(s, v);
  }
  s->rhythm_mode = false;
  s->rhythm_register = kRhythmOffRegister;
  Write(s, kOplRhythmRegister, s->rhythm_register);
  // The levels and release rates written above have overwritten the loaded instruments, so the
  // voices must forget them and load again.
  FreeVoices(s);
  s->transpose_semitones = 0;
  SequencerSetInstruments(s, FarAddress{0, 0}, 0, 0);
  // Reported even if nothing was playing, unlike SequencerStop.
  ReportStatus(s, kFmStatusEnded);
}
