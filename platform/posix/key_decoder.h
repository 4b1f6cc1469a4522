// Turns the bytes a terminal sends into DOS keys: a plain byte is one key,
// an escape sequence (CSI or SS3: cursor keys, Home, End, PgUp, PgDn, Ins,
// Del, F1 to F12, with or without modifiers) becomes the extended form, the
// key 0 followed by the PC scan code. A sequence may arrive split across
// reads. An unknown sequence is consumed whole and gives one extended key.
// A lone ESC is the key ESC once the caller says no byte followed in time.
// Once ESC and "[" or "O" have come, the bytes are a sequence: a remote
// console may send its final byte late, so the caller waits far longer for
// it (KeyDecoderWaitMs) before the part seen becomes one unknown key; never
// does a split cursor key become an ordinary letter.
//
// Choices the players may rely on:
// - A modifier (ESC [ 1 ; 5 A for Ctrl-Up and the like) gives the same scan
//   code as the key without it.
// - An unknown or broken sequence gives 0 and kUnknownKeyScanCode, which no
//   PC key produces.
// - ESC followed by a byte that starts no sequence is the key ESC followed
//   by that byte's own key (ESC then "a" is ESC, then "a").
// - The byte 0 (Ctrl-@) is the extended key 0, 03h, as the PC keyboard
//   gives it, so it can never be taken for the first half of another key.
// - Each byte fed adds at most kKeysPerFeedMax keys; the caller feeds only
//   while that much room is left (KeyDecoderRoom). Keys beyond the room are
//   dropped, as a full keyboard buffer drops them.
// Pure: no system calls, no clock.
#pragma once

#include <stdint.h>

// PC scan codes of the extended keys the decoder produces.
enum : uint8_t {
  kScanCtrlAt = 0x03,
  kScanBackTab = 0x0F,
  kScanF1 = 0x3B,  // F1 to F10 are 3Bh to 44h
  kScanF10 = 0x44,
  kScanHome = 0x47,
  kScanUp = 0x48,
  kScanPageUp = 0x49,
  kScanLeft = 0x4B,
  kScanCenter = 0x4C,  // keypad 5
  kScanRight = 0x4D,
  kScanEnd = 0x4F,
  kScanDown = 0x50,
  kScanPageDown = 0x51,
  kScanInsert = 0x52,
  kScanDelete = 0x53,
  kScanF11 = 0x85,
  kScanF12 = 0x86,
  kUnknownKeyScanCode = 0xFF,
};

enum : uint8_t { kKeyEscape = 0x1B, kKeysPerFeedMax = 2 };

struct KeyDecoder {
  uint8_t pending[16];  // bytes of an escape sequence not yet complete
  uint8_t pending_count;
  bool pending_overflow;  // the sequence outgrew pending: it ends as unknown
  uint8_t keys[64];       // decoded keys not yet read, in order
  uint8_t key_head;
  uint8_t key_count;
};

void KeyDecoderReset(KeyDecoder* decoder);
// Feeds one byte from the terminal.
void KeyDecoderFeed(KeyDecoder* decoder, uint8_t byte);
// True while an escape sequence is incomplete (the caller then waits up to
// KeyDecoderWaitMs for more before calling KeyDecoderTimeout).
bool KeyDecoderPending(const KeyDecoder* decoder);
enum : uint16_t { kLoneEscapeWaitMs = 50, kSequenceWaitMs = 500 };
// How long the caller waits, after the last byte, for the next byte of what
// is pending: kLoneEscapeWaitMs for a lone ESC, kSequenceWaitMs once the
// sequence has been introduced, 0 when nothing is pending.
uint16_t KeyDecoderWaitMs(const KeyDecoder* decoder);
// No byte came in time: a lone ESC becomes the key ESC; an incomplete
// sequence is dropped as one unknown extended key.
void KeyDecoderTimeout(KeyDecoder* decoder);
bool KeyDecoderHasKey(const KeyDecoder* decoder);
uint8_t KeyDecoderNextKey(KeyDecoder* decoder);
// Free places in the key queue.
uint8_t KeyDecoderRoom(const KeyDecoder* decoder);
