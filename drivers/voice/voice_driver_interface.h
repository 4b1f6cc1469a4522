// The call interface of the voice driver image CT-VOICE.DRV, as the player
// calls it and every driver of ours (hosted or DOS) answers it.
//
// The image is loaded at offset 0 of a memory block; a far call to its first
// byte is a driver call. BX holds the function number, AX the word argument
// and then the answer, ES:DI an address argument. Bytes 3 to 10 of the image
// identify it: "CT-VOICE" in capitals.
//
//   1 set base I/O port (AX)       2 set IRQ (AX)
//   3 init: AX 0 when driver and card are ready, else nonzero
//   4 speaker on (AX nonzero) or off
//   5 status word at ES:DI: the driver writes it from the background,
//     nonzero while output runs (a marker block's value when one is
//     reached), 0 when output has ended or been stopped
//   6 output the block chain at ES:DI (formats/voc.h, up to its terminator);
//     returns at once
//   9 terminate output at once
#pragma once

#include <stdint.h>

namespace voice_driver {

enum Function : uint16_t {
  kSetBaseIo = 1,
  kSetIrq = 2,
  kInit = 3,
  kSpeaker = 4,
  kSetStatusWord = 5,
  kOutput = 6,
  kTerminate = 9,
};

// The status word: idle, or busy while output runs with no marker reached.
enum Status : uint16_t { kStatusIdle = 0, kStatusBusy = 0xFFFF };

// Answers of init.
enum InitAnswer : uint16_t { kInitReady = 0, kInitFailed = 1 };

// The identification in the image.
enum : uint16_t { kIdOffset = 3, kIdBytes = 8 };
inline constexpr char kId[kIdBytes + 1] = "CT-VOICE";

}  // namespace voice_driver
