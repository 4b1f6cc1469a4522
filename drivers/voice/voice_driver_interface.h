// The call interface of the voice driver image CT-VOICE.DRV, as the player
// calls it and every driver of ours (hosted or DOS) answers it.
//
// The image is loaded at offset 0 of a memory block; a far call to its first
// byte is a driver call. BX holds the function number, AX the word argument
// and then the answer, ES:DI an address argument. Bytes 3 to 10 of the image
// identify it: "CT-VOICE" in capitals.
//
//   0 version: AH major, AL minor
//   1 set base I/O port (AX)       2 set IRQ (AX)
//   3 init: AX 0 when driver and card are ready, else nonzero; a port or
//     IRQ the card cannot be set to fails it
//   4 speaker on (AX nonzero) or off
//   5 status word at ES:DI: the driver writes it from the background,
//     nonzero while output runs (a marker block's value when one is
//     reached), 0 when output has ended or been stopped
//   6 output the block chain at ES:DI (formats/voc.h, up to its terminator);
//     returns at once
//   7 record: not supported, AX = 1
//   8 stop output               9 terminate output at once
//  10 pause   11 continue      12 leave the repeat loop being played
//   Every other number answers AX = FFFFh.
//
// This header is the one definition of the interface: the DOS build makes
// the driver's nasm include interface.inc of it (a constant added here
// reaches the assembly once drivers/dos/voice/interface_defines.cpp
// exports it).
#pragma once

#include <stdint.h>

namespace voice_driver {

enum Function : uint16_t {
  kVersion = 0,
  kSetBaseIo = 1,
  kSetIrq = 2,
  kInit = 3,
  kSpeaker = 4,
  kSetStatusWord = 5,
  kOutput = 6,
  kRecord = 7,
  kStop = 8,
  kTerminate = 9,
  kPause = 10,
  kContinue = 11,
  kBreakLoop = 12,
  kFunctionCount = 13,
};

// The status word: idle, or busy while output runs with no marker reached.
enum Status : uint16_t {
  kStatusIdle = 0,
  kStatusBusy = 0xFFFF,
};

// Answers. Init: 0 ready, 1 no DSP answered at the port, 2 the port, IRQ
// or DMA setting is unusable or did not answer. Functions 6, 8, 10, 11 and
// 12: 0 done, 1 not possible now.
enum Answer : uint16_t {
  kInitReady = 0,
  kInitFailed = 1,
  kInitBadSetting = 2,
  kAnswerDone = 0,
  kAnswerNotNow = 1,
  kAnswerUnknown = 0xFFFF,
  kDriverVersion = 0x0100,
};

// The image: its identification, and the block the player loads it into
// (6,000 bytes asked of DOS, 376 paragraphs given).
enum Image : uint16_t {
  kIdOffset = 3,
  kIdBytes = 8,
  kDriverBlockBytes = 6016,
};
inline constexpr char kId[kIdBytes + 1] = "CT-VOICE";

// How the drivers walk a chain, the same on every platform: nested repeat
// loops kept (deeper ones play their body once), and a repeat pass that
// began no sound or silence block ends its loop, so a loop without sound
// never spins. One fill of the output (a DMA half of kHalfBytes of the DOS
// driver's ring, a period of the hosted one) does at most kWorkPerSecond
// units of work for each second of output it makes, counted over the
// whole fill, across sounds: a block stepped (any type) costs kBlockWork,
// one that begins a sound, a continuation or a silence kBeginWork more, a
// frame decoded from the file one (the DOS driver counts the frames it
// converts; it copies the others): about what each costs that driver. Whatever the
// chain holds (tiny blocks, one-frame silences, markers, a rate far above
// the card's), its walk thus keeps pace with the sound it makes, as a
// plain sound's does; what the budget leaves of a fill stays silent, and
// the walk goes on at the next fill. kWorkPerSecond leaves room for the
// fastest page sound, 48,000 frames a second, and its blocks.
enum Walk : uint16_t {
  kRepeatDepth = 8,
  kHalfBytes = 320,
  kWorkPerSecond = 56000,
  kBlockWork = 2,
  kBeginWork = 4,
};

// The settings a Sound Blaster can be jumpered to: IRQ 2, 3, 5, 7, 9 (the
// AT's line for a card on 2), 10, 11, 12, 15 as a bit set, and a base port from 210h to 280h in
// steps of 10h.
enum Card : uint16_t {
  kCardIrqLines = 0x9EAC,
  kCardPortFirst = 0x210,
  kCardPortLast = 0x280,
  kCardPortStep = 0x10,
};

// True when the card can be set to irq and port (both drivers refuse init
// otherwise, so the value the player shows is the one used).
constexpr bool CardSettingUsable(uint16_t irq, uint16_t port) {
  return irq < 16 && ((kCardIrqLines >> irq) & 1) != 0 && port >= kCardPortFirst &&
         port <= kCardPortLast && (port - kCardPortFirst) % kCardPortStep == 0;
}

}  // namespace voice_driver
