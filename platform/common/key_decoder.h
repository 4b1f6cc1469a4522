// Turns the bytes a terminal sends into DOS keys: a plain byte is one key,
// an escape sequence (CSI or SS3: cursor keys, Home, End, PgUp, PgDn, Ins,
// Del, F1 to F12, with or without modifiers) becomes the extended form, the
// key 0 followed by the PC scan code. A sequence may arrive split across
// reads. An unknown sequence is consumed whole and gives one extended key.
// A lone ESC is the key ESC once the caller says no byte followed in time.
#pragma once

#include <stdint.h>

struct KeyDecoder {
  uint8_t pending[16];   // bytes of an escape sequence not yet complete
  uint8_t pending_count;
  uint8_t keys[64];      // decoded keys not yet read, in order
  uint8_t key_head;
  uint8_t key_count;
};

void KeyDecoderReset(KeyDecoder* decoder);
// Feeds one byte from the terminal.
void KeyDecoderFeed(KeyDecoder* decoder, uint8_t byte);
// True while an escape sequence is incomplete (the caller then waits up to
// 50 ms for more before calling KeyDecoderTimeout).
bool KeyDecoderPending(const KeyDecoder* decoder);
// No byte came in time: a lone ESC becomes the key ESC; an incomplete
// sequence is dropped as one unknown extended key.
void KeyDecoderTimeout(KeyDecoder* decoder);
bool KeyDecoderHasKey(const KeyDecoder* decoder);
uint8_t KeyDecoderNextKey(KeyDecoder* decoder);
