// The CMF music sequencer: reads the music data of a Creative Music File one
// timer tick at a time and plays it on an OPL chip. Pure: no clock, no
// thread, no audio output; whoever owns the clock calls SequencerTick once
// per tick (the hosted FmEngine from the frames it renders, the resident DOS
// driver from the timer interrupt). The same source is compiled for both:
// freestanding, 16-bit clean, no standard headers, the music and the
// instrument table read where the caller keeps them, through the far
// accessors. Status changes (start, markers, end) go to the owner's status
// function; the owner keeps the caller's status byte.
//
// The music data and the instrument records it reads are described in
// formats/cmf.h.
//
// Voices: in melodic mode the 16 channels share the chip's 9 voices; in
// rhythm mode channels 0-10 share voices 0-5 and channels 11-15 are the bass
// drum, snare, tom-tom, cymbal and hi-hat on voices 6-8.
#pragma once

#include <stdint.h>

#include "drivers/fm/fm_driver_interface.h"
#include "drivers/fm/fm_rules.h"
#include "drivers/fm/opl_chip.h"
#include "platform/far_address.h"

// Status values the sequencer reports: 0xFF when music starts, a marker's
// value (never 0) while it plays, 0 when it ends or is reset.
enum : uint8_t { kFmStatusPlaying = 0xFF, kFmStatusEnded = 0 };
typedef void (*FmStatusFunction)(void* context, uint8_t status);

struct FmVoiceState {
  FmVoiceSlot slot;
  uint8_t key;  // the note's key as the music gave it
  uint8_t velocity;
  int16_t instrument;  // identity of the record loaded into its operators, -1 none
  uint8_t key_off_b0;  // its B0 value with the key-on bit clear
};

struct FmChannelState {
  uint8_t program;
  int8_t fine_64ths;  // pitch shift from controllers 0x68 / 0x69
};

struct CmfSequencer {
  OplRegisters* chip;
  FmStatusFunction report_status;  // may be nullptr
  void* status_context;

  // The caller's instrument table, read in place a record at a time.
  FarAddress instrument_table;
  uint16_t instrument_count;  // as declared by the caller; 0 = the built-in set
  uint16_t records_present;   // records of the table that are readable

  // The music being played, read in place through the far accessors.
  FarAddress music;
  uint32_t music_length_bytes;
  uint32_t read_position;
  uint8_t running_status;
  uint32_t wait_ticks;  // ticks until the next event is due
  bool playing;

  bool rhythm_mode;
  uint8_t rhythm_register;  // shadow of the rhythm register
  FmVoiceState voices[kFmVoiceCount];
  FmChannelState channels[kFmMidiChannelCount];
  int16_t drum_instrument[kFmDrumCount];
  uint32_t note_serial;
  int16_t transpose_semitones;  // added to every key played
};

// A silent sequencer with the built-in instruments, writing to chip and
// reporting status changes to report_status (nullptr for none).
void SequencerInit(CmfSequencer* sequencer, OplRegisters* chip, FmStatusFunction report_status,
                   void* status_context);
// The instrument table at table, of which table_bytes are readable; its
// records are read where they lie whenever a voice or drum takes one, so
// the caller keeps them there, unchanged, until the next call or reset. A
// count of 0 selects the built-in instruments.
void SequencerSetInstruments(CmfSequencer* sequencer, FarAddress table, uint32_t table_bytes,
                             uint16_t count);
// Starts the music data at music (music_length_bytes readable; a null
// address has none) from a clean chip state; reports kFmStatusPlaying, then
// kFmStatusEnded at once when the data holds not even a delta time.
void SequencerPlay(CmfSequencer* sequencer, FarAddress music, uint32_t music_length_bytes);
// Semitones added to every key from the next note on (0 after a reset).
void SequencerSetTranspose(CmfSequencer* sequencer, int16_t semitones);
// One timer tick: runs every event that falls due.
void SequencerTick(CmfSequencer* sequencer);
bool SequencerIsPlaying(const CmfSequencer* sequencer);
// Ends the music where it is, as its own end would: every key off (the
// releases ring on), kFmStatusEnded reported. Nothing when none plays.
void SequencerStop(CmfSequencer* sequencer);
// Keys every voice and drum off and lets their releases ring; the music
// keeps its place (a pause: ticks withheld, then given again).
void SequencerKeyOffAll(CmfSequencer* sequencer);
// Stops the music and silences the chip at once: every key off, every
// operator at full attenuation with the fastest release, the drums off. The
// instruments go back to the built-in set and the channels to their defaults;
// reports kFmStatusEnded.
void SequencerReset(CmfSequencer* sequencer);
