// The resident FM driver's functions and timer tick; see fm_resident.h.
#include "drivers/dos/fm/fm_resident.h"

#include "drivers/dos/fm/opl_port.h"
#include "drivers/dos/fm/port_io.h"
#include "drivers/dos/fm/resident_memory.h"
#include "drivers/fm/cmf_sequencer.h"
#include "drivers/fm/fm_driver_interface.h"
#include "platform/far_access.h"

namespace {

using fm_driver::kAlreadyPlaying;
using fm_driver::kOk;
using fm_driver::kUnknownFunction;
// The answers of the functions the hosted driver does not have.
enum : uint16_t {
  kVersion = 0x0100,
  kNotPlaying = 0xFFFD,
  kNotPaused = 0xFFFC,
};

// The programmable interval timer, channel 0.
enum : uint16_t { kTimerControlPort = 0x43, kTimerChannel0Port = 0x40 };
enum : uint8_t {
  kTimerRateGenerator = 0x34,  // channel 0, low then high byte, mode 2
  kTimerSquareWave = 0x36,     // the same in mode 3, as the BIOS sets it
};
enum : uint32_t { kBiosDivisor = 0x10000 };

// Memory control blocks: a type byte, 'M' (more follow) or 'Z' (the last),
// the owner at 1, the size in paragraphs at 3; the block follows the
// paragraph of its control block.
enum : uint8_t { kMoreBlocks = 'M', kLastBlock = 'Z' };
enum : uint16_t { kMaxBlocksWalked = 4096 };
// Music in no block found: as much as one segment reaches.
enum : uint32_t { kMusicBytesOutsideBlocks = 0x10000 };

// The fastest the timer interrupt runs: a slow 386 spends a fair share of
// its time in each interrupt, so a faster music clock is played as several
// music ticks per interrupt instead.
enum : uint32_t {
  kFastestTimerHz = 1000,
  kFastestTimerDivisor = kPitInputClockHz / kFastestTimerHz
};
// The music ticks of one interrupt that run events stop once half the
// interrupt's period is spent (the ticks still due are dropped: the music
// falls behind), so that a tune of dense events never takes the processor
// from everything else.
enum : uint8_t { kTimerLatchChannel0 = 0x00 };

OplPortWriter Chip;
CmfSequencer Sequencer;
uint32_t MusicDivisor = kFmDefaultClockDivisor;  // 1 to 65536
uint32_t TimerDivisor = kFmDefaultClockDivisor;  // what the timer runs at while music plays
uint32_t MusicClocks;                            // timer input clocks not yet played as ticks
uint32_t SystemDivisor = kBiosDivisor;
uint32_t BiosClocks;  // timer input clocks since the last BIOS tick
bool Paused = false;
uint16_t FirstMcb = 0;

// Bytes from at to the end of the DOS memory block that holds it, and that
// block with its owner.
uint32_t BlockHolding(FarAddress at, OwnedBlock* held) {
  *held = OwnedBlock{0, 0};
  const uint32_t linear = at.segment * 16u + at.offset;
  uint16_t block = FirstMcb;
  for (uint16_t walked = 0; walked < kMaxBlocksWalked && block != 0; ++walked) {
    const uint8_t type = FarPeek8(FarAddress{block, 0});
    if (type != kMoreBlocks && type != kLastBlock) break;
    const uint16_t paragraphs = FarPeek16(FarAddress{block, 3});
    const uint32_t start = (block + 1u) * 16u;
    const uint32_t end = start + paragraphs * 16u;
    if (linear >= start && linear < end) {
      *held = OwnedBlock{block, FarPeek16(FarAddress{block, 1})};
      return end - linear;
    }
    if (type == kLastBlock) break;
    block = static_cast<uint16_t>(block + 1u + paragraphs);
  }
  return kMusicBytesOutsideBlocks;
}

// False once the block's program has ended or given it back: its control
// block is gone or names another owner (a free block names none).
bool StillOwned(const OwnedBlock& held) {
  if (held.block == 0) return true;
  const uint8_t type = FarPeek8(FarAddress{held.block, 0});
  return (type == kMoreBlocks || type == kLastBlock) &&
         FarPeek16(FarAddress{held.block, 1}) == held.owner;
}

// The caller's status byte. The driver writes it only while it is still
// what the driver left there, in memory still held by the program that
// handed it over: a program that ended without a reset, or a byte that
// became something else, is never written into.
FarAddress StatusAddress = {0, 0};
OwnedBlock StatusBlock = {0, 0};
uint8_t StatusWritten = 0;

void DropStatus() {
  StatusAddress = FarAddress{0, 0};
}

void StoreStatus(void*, uint8_t value) {
  if (FarIsNull(StatusAddress)) return;
  if (!StillOwned(StatusBlock) || FarPeek8(StatusAddress) != StatusWritten) {
    DropStatus();
    return;
  }
  FarPoke8(StatusAddress, value);
  StatusWritten = value;
}

// The blocks of the music and of the instrument table, whose owner's end
// stops the music.
OwnedBlock MusicBlock = {0, 0};
OwnedBlock InstrumentBlock = {0, 0};

void ProgramTimer(uint8_t mode, uint32_t divisor) {
  PortWrite8(kTimerControlPort, mode);
  PortWrite8(kTimerChannel0Port, static_cast<uint8_t>(divisor));  // 65536 goes as 0
  PortWrite8(kTimerChannel0Port, static_cast<uint8_t>(divisor >> 8));
}

void ProgramMusicTimer() {
  TimerDivisor =
      MusicDivisor < kFastestTimerDivisor ? uint32_t{kFastestTimerDivisor} : MusicDivisor;
  fm_timer_divisor = static_cast<uint16_t>(TimerDivisor);
  ProgramTimer(kTimerRateGenerator, TimerDivisor);
}

void StartMusicTimer() {
  BiosClocks = 0;
  MusicClocks = 0;
  ProgramMusicTimer();
  fm_timer_fast = 1;
}

void StopMusicTimer() {
  if (fm_timer_fast == 0) return;
  fm_timer_fast = 0;
  ProgramTimer(kTimerSquareWave, SystemDivisor);
}

uint32_t DivisorFrom(uint16_t value) {
  return value == 0 ? 0x10000u : value;
}

// Timer input clocks left until the next interrupt: the count of channel 0,
// which runs down from the divisor.
uint16_t TimerCountLeft() {
  PortWrite8(kTimerControlPort, kTimerLatchChannel0);
  const uint8_t low = PortRead8(kTimerChannel0Port);
  const uint8_t high = PortRead8(kTimerChannel0Port);
  return static_cast<uint16_t>(low | high << 8);
}

// The music ticks that one timer interrupt stands for: the waits between
// events are counted off in one step, each tick that runs events as a tick
// of its own, the first always, the others while half the period is left.
void AdvanceMusic(uint32_t ticks) {
  bool ran_events = false;
  while (ticks > 0 && SequencerIsPlaying(&Sequencer)) {
    if (Sequencer.wait_ticks > 1) {
      const uint32_t quiet = Sequencer.wait_ticks - 1;
      const uint32_t skipped = quiet < ticks ? quiet : ticks;
      Sequencer.wait_ticks -= skipped;
      ticks -= skipped;
      continue;
    }
    if (ran_events && TimerCountLeft() < TimerDivisor / 2) return;
    ran_events = true;
    SequencerTick(&Sequencer);
    --ticks;
  }
}

FarAddress ArgumentAddress(const FmCallRegisters* r) {
  return FarAddress{r->dx, r->ax};
}

uint16_t Version(FmCallRegisters*) {
  return kVersion;
}

uint16_t SetStatusByte(FmCallRegisters* r) {
  const FarAddress previous = StatusAddress;
  StatusAddress = ArgumentAddress(r);
  BlockHolding(StatusAddress, &StatusBlock);
  if (!FarIsNull(StatusAddress)) {
    FarPoke8(StatusAddress, kFmStatusEnded);
    StatusWritten = kFmStatusEnded;
  }
  r->dx = previous.segment;
  return previous.offset;
}

uint16_t SetInstruments(FmCallRegisters* r) {
  const uint16_t records =
      r->cx < fm_driver::kMaxInstruments ? r->cx : uint16_t{fm_driver::kMaxInstruments};
  SequencerSetInstruments(&Sequencer, ArgumentAddress(r), records * kFmInstrumentBytes, r->cx);
  BlockHolding(ArgumentAddress(r), &InstrumentBlock);
  return kOk;
}

uint16_t SetSystemClock(FmCallRegisters* r) {
  SystemDivisor = DivisorFrom(r->ax);
  return kOk;
}

uint16_t SetMusicClock(FmCallRegisters* r) {
  MusicDivisor = DivisorFrom(r->ax);
  if (fm_timer_fast != 0) {
    MusicClocks = 0;
    ProgramMusicTimer();
  }
  return kOk;
}

uint16_t Transpose(FmCallRegisters* r) {
  SequencerSetTranspose(&Sequencer, static_cast<int16_t>(r->ax));
  return kOk;
}

uint16_t Play(FmCallRegisters* r) {
  if (SequencerIsPlaying(&Sequencer)) return kAlreadyPlaying;
  const FarAddress music = ArgumentAddress(r);
  Paused = false;
  SequencerPlay(&Sequencer, music, BlockHolding(music, &MusicBlock));
  if (SequencerIsPlaying(&Sequencer)) StartMusicTimer();
  return kOk;
}

uint16_t Stop(FmCallRegisters*) {
  if (!SequencerIsPlaying(&Sequencer)) return kNotPlaying;
  SequencerStop(&Sequencer);
  StopMusicTimer();
  Paused = false;
  DropStatus();
  return kOk;
}

// Silence, the music and its instruments forgotten, the timer at the
// system clock; the status byte, where it is still the driver's to write,
// says so, and its address is forgotten too.
void ResetMusic() {
  SequencerReset(&Sequencer);
  StopMusicTimer();
  Paused = false;
  MusicBlock = OwnedBlock{0, 0};
  InstrumentBlock = OwnedBlock{0, 0};
  DropStatus();
}

uint16_t Reset(FmCallRegisters*) {
  ResetMusic();
  MusicDivisor = kFmDefaultClockDivisor;
  return kOk;
}

uint16_t Pause(FmCallRegisters*) {
  if (!SequencerIsPlaying(&Sequencer) || Paused) return kNotPlaying;
  Paused = true;
  SequencerKeyOffAll(&Sequencer);
  return kOk;
}

uint16_t Resume(FmCallRegisters*) {
  if (!Paused) return kNotPaused;
  Paused = false;
  return kOk;
}

// By function number (BX).
typedef uint16_t (*DriverFunction)(FmCallRegisters* registers);
const DriverFunction kFunctions[] = {
    Version, SetStatusByte, SetInstruments, SetSystemClock, SetMusicClock, Transpose,
    Play,    Stop,          Reset,          Pause,          Resume,
};
enum : uint16_t { kFunctionCount = sizeof(kFunctions) / sizeof(kFunctions[0]) };
static_assert(fm_driver::kSetStatusByte == 1 && fm_driver::kSetInstruments == 2 &&
                  fm_driver::kSetClockRate == 4 && fm_driver::kPlayMusic == 6 &&
                  fm_driver::kReset == 8,
              "the table follows the players' function numbers");

// The driver lets go of every address whose memory end gives back: the
// status byte's first, so that nothing is written there; the music stops
// when its own memory or its instruments' goes.
// GoesBack for an address the driver holds, its block looked at now.
bool HeldGoesBack(const OwnedBlock& held, FarAddress at, const ProgramEnd& end) {
  return GoesBack(held, StillOwned(held), at, end);
}

void LetGoOf(const ProgramEnd& end) {
  if (HeldGoesBack(StatusBlock, StatusAddress, end)) DropStatus();
  if (HeldGoesBack(MusicBlock, Sequencer.music, end) ||
      HeldGoesBack(InstrumentBlock, Sequencer.instrument_table, end)) {
    ResetMusic();
  }
}

}  // namespace

volatile uint8_t fm_timer_fast = 0;
volatile uint16_t fm_timer_divisor = 0;

// Runs once, before the driver stays resident: its code goes with the
// installer's (korfmdrv.ld), which DOS takes back.
__attribute__((section(".transient.start"))) void FmDriverStart(uint16_t first_mcb_segment) {
  FirstMcb = first_mcb_segment;
  SequencerInit(&Sequencer, &Chip, StoreStatus, nullptr);
  SequencerReset(&Sequencer);
}

void FmDriverCall(FmCallRegisters* registers) {
  const uint16_t function = registers->bx;
  registers->ax =
      function < kFunctionCount ? kFunctions[function](registers) : uint16_t{kUnknownFunction};
}

void FmDriverDosEvent(uint16_t psp, uint16_t caller_cs, uint16_t kept_paragraphs) {
  LetGoOf(ProgramEnd{psp, caller_cs, kept_paragraphs});
}

uint32_t FmDriverTimerTick() {
  // The program that handed the music over has ended: its memory is
  // someone else's now. (The instruments' block is looked at only when DOS
  // is asked to end or load a program: one more look at every interrupt
  // costs a slow 386 a percent of its time.)
  if (!StillOwned(MusicBlock)) ResetMusic();
  if (!Paused && SequencerIsPlaying(&Sequencer)) {
    MusicClocks += TimerDivisor;
    const uint32_t ticks = MusicClocks / MusicDivisor;
    MusicClocks -= ticks * MusicDivisor;
    AdvanceMusic(ticks);
  }
  if (!SequencerIsPlaying(&Sequencer)) StopMusicTimer();
  BiosClocks += TimerDivisor;
  if (BiosClocks < SystemDivisor) return 0;
  BiosClocks -= SystemDivisor;
  return 1;
}
