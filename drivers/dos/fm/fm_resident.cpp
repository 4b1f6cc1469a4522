// The resident FM driver's functions and timer tick; see fm_resident.h.
#include "drivers/dos/fm/fm_resident.h"

#include "drivers/dos/fm/opl_port.h"
#include "drivers/dos/fm/port_io.h"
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

OplPortWriter chip;
CmfSequencer sequencer;
uint32_t music_divisor = kFmDefaultClockDivisor;  // 1 to 65536
uint32_t timer_divisor = kFmDefaultClockDivisor;  // what the timer runs at while music plays
uint32_t music_clocks;                            // timer input clocks not yet played as ticks
uint32_t system_divisor = kBiosDivisor;
uint32_t bios_clocks;  // timer input clocks since the last BIOS tick
bool paused = false;
uint16_t first_mcb = 0;

// A memory block by its control block and the owner it had when an
// address into it was handed over; block 0 when none held the address.
struct OwnedBlock {
  uint16_t block;
  uint16_t owner;
};

// Bytes from at to the end of the DOS memory block that holds it, and that
// block with its owner.
uint32_t BlockHolding(FarAddress at, OwnedBlock* held) {
  *held = OwnedBlock{0, 0};
  const uint32_t linear = at.segment * 16u + at.offset;
  uint16_t block = first_mcb;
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
FarAddress status_address = {0, 0};
OwnedBlock status_block = {0, 0};
uint8_t status_written = 0;

void DropStatus() {
  status_address = FarAddress{0, 0};
}

void StoreStatus(void*, uint8_t value) {
  if (FarIsNull(status_address)) return;
  if (!StillOwned(status_block) || FarPeek8(status_address) != status_written) {
    DropStatus();
    return;
  }
  FarPoke8(status_address, value);
  status_written = value;
}

// The music's block, whose owner ending stops the music.
OwnedBlock music_block = {0, 0};

void ProgramTimer(uint8_t mode, uint32_t divisor) {
  PortWrite8(kTimerControlPort, mode);
  PortWrite8(kTimerChannel0Port, static_cast<uint8_t>(divisor));  // 65536 goes as 0
  PortWrite8(kTimerChannel0Port, static_cast<uint8_t>(divisor >> 8));
}

void ProgramMusicTimer() {
  timer_divisor =
      music_divisor < kFastestTimerDivisor ? uint32_t{kFastestTimerDivisor} : music_divisor;
  fm_timer_divisor = static_cast<uint16_t>(timer_divisor);
  ProgramTimer(kTimerRateGenerator, timer_divisor);
}

void StartMusicTimer() {
  bios_clocks = 0;
  music_clocks = 0;
  ProgramMusicTimer();
  fm_timer_fast = 1;
}

void StopMusicTimer() {
  if (fm_timer_fast == 0) return;
  fm_timer_fast = 0;
  ProgramTimer(kTimerSquareWave, system_divisor);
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
  while (ticks > 0 && SequencerIsPlaying(&sequencer)) {
    if (sequencer.wait_ticks > 1) {
      const uint32_t quiet = sequencer.wait_ticks - 1;
      const uint32_t skipped = quiet < ticks ? quiet : ticks;
      sequencer.wait_ticks -= skipped;
      ticks -= skipped;
      continue;
    }
    if (ran_events && TimerCountLeft() < timer_divisor / 2) return;
    ran_events = true;
    SequencerTick(&sequencer);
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
  const FarAddress previous = status_address;
  status_address = ArgumentAddress(r);
  BlockHolding(status_address, &status_block);
  if (!FarIsNull(status_address)) {
    FarPoke8(status_address, kFmStatusEnded);
    status_written = kFmStatusEnded;
  }
  r->dx = previous.segment;
  return previous.offset;
}

uint16_t SetInstruments(FmCallRegisters* r) {
  const uint16_t records =
      r->cx < fm_driver::kMaxInstruments ? r->cx : uint16_t{fm_driver::kMaxInstruments};
  SequencerSetInstruments(&sequencer, ArgumentAddress(r), records * kFmInstrumentBytes, r->cx);
  return kOk;
}

uint16_t SetSystemClock(FmCallRegisters* r) {
  system_divisor = DivisorFrom(r->ax);
  return kOk;
}

uint16_t SetMusicClock(FmCallRegisters* r) {
  music_divisor = DivisorFrom(r->ax);
  if (fm_timer_fast != 0) {
    music_clocks = 0;
    ProgramMusicTimer();
  }
  return kOk;
}

uint16_t Transpose(FmCallRegisters* r) {
  SequencerSetTranspose(&sequencer, static_cast<int16_t>(r->ax));
  return kOk;
}

uint16_t Play(FmCallRegisters* r) {
  if (SequencerIsPlaying(&sequencer)) return kAlreadyPlaying;
  const FarAddress music = ArgumentAddress(r);
  paused = false;
  SequencerPlay(&sequencer, music, BlockHolding(music, &music_block));
  if (SequencerIsPlaying(&sequencer)) StartMusicTimer();
  return kOk;
}

uint16_t Stop(FmCallRegisters*) {
  if (!SequencerIsPlaying(&sequencer)) return kNotPlaying;
  SequencerStop(&sequencer);
  StopMusicTimer();
  paused = false;
  DropStatus();
  return kOk;
}

uint16_t Reset(FmCallRegisters*) {
  SequencerReset(&sequencer);
  StopMusicTimer();
  paused = false;
  music_divisor = kFmDefaultClockDivisor;
  music_block = OwnedBlock{0, 0};
  DropStatus();
  return kOk;
}

uint16_t Pause(FmCallRegisters*) {
  if (!SequencerIsPlaying(&sequencer) || paused) return kNotPlaying;
  paused = true;
  SequencerKeyOffAll(&sequencer);
  return kOk;
}

uint16_t Resume(FmCallRegisters*) {
  if (!paused) return kNotPaused;
  paused = false;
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

}  // namespace

volatile uint8_t fm_timer_fast = 0;
volatile uint16_t fm_timer_divisor = 0;

// Runs once, before the driver stays resident: its code goes with the
// installer's (korfmdrv.ld), which DOS takes back.
__attribute__((section(".transient.start"))) void FmDriverStart(uint16_t first_mcb_segment) {
  first_mcb = first_mcb_segment;
  SequencerInit(&sequencer, &chip, StoreStatus, nullptr);
  SequencerReset(&sequencer);
}

void FmDriverCall(FmCallRegisters* registers) {
  const uint16_t function = registers->bx;
  registers->ax =
      function < kFunctionCount ? kFunctions[function](registers) : uint16_t{kUnknownFunction};
}

uint32_t FmDriverTimerTick() {
  if (!StillOwned(music_block)) {
    // The program that handed the music over has ended: its memory is
    // someone else's now.
    SequencerReset(&sequencer);
    DropStatus();
    paused = false;
  }
  if (!paused && SequencerIsPlaying(&sequencer)) {
    music_clocks += timer_divisor;
    const uint32_t ticks = music_clocks / music_divisor;
    music_clocks -= ticks * music_divisor;
    AdvanceMusic(ticks);
  }
  if (!SequencerIsPlaying(&sequencer)) StopMusicTimer();
  bios_clocks += timer_divisor;
  if (bios_clocks < system_divisor) return 0;
  bios_clocks -= system_divisor;
  return 1;
}
