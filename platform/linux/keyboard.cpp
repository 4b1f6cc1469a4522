// The keyboard on Linux: standard input, or the terminal KORVAN_CONSOLE
// names (terminal.cpp). From a terminal (in the mode
// TerminalTakeOver sets), a pipe or a file, its bytes are the keys; the end
// of input means no further key. The bytes go through the KeyDecoder, so
// terminal escape sequences arrive as DOS extended keys; an ESC that nothing
// follows within 50 ms is the key ESC, and a sequence whose final byte is
// late is waited for up to 500 ms. Ctrl-C (the byte 3) is the break while
// the break check is on.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/linux/console_internal.h"
#include "platform/linux/linux_bios.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/process_signals.h"
#include "platform/posix/key_decoder.h"

namespace {

enum : uint8_t {
  kBreakByte = 3,
  kEndOfInputKey = 0x1A,  // Ctrl-Z, DOS's end-of-file character
};

struct KeyboardState {
  KeyDecoder decoder = {};
  bool input_ended = false;  // end of file, hang-up or no standard input
  int64_t last_byte_ns = 0;  // when the incomplete sequence last grew
};
KeyboardState Keyboard;

// Reads what standard input has, waiting at most timeout_ns (-1: until
// something happens), and feeds it to the decoder. Bytes are taken only
// while the key queue has room for what they can become.
void PumpKeyboard(int64_t timeout_ns) {
  KeyDecoder* decoder = &Keyboard.decoder;
  if (Keyboard.input_ended) {
    KeyDecoderTimeout(decoder);  // nothing can complete a sequence now
    if (KeyDecoderHasKey(decoder)) return;
    pollfd wakes[2] = {{ProcessSignalsWakeFd(), POLLIN, 0}, {IdleWaitDriverFd(), POLLIN, 0}};
    if (WaitForAny(wakes, 2, timeout_ns < 0 ? IdleWaitNs() : timeout_ns) > 0 &&
        wakes[1].revents != 0) {
      IdleWaitDrainDriverEvents();
    }
    ConsoleActOnSignals();
    return;
  }
  const int64_t pending_wait_ns = KeyDecoderWaitMs(decoder) * 1000000LL;
  if (KeyDecoderPending(decoder)) {
    const int64_t left_ns = pending_wait_ns - (MonotonicNs() - Keyboard.last_byte_ns);
    if (timeout_ns < 0 || timeout_ns > left_ns) timeout_ns = left_ns < 0 ? 0 : left_ns;
  }
  pollfd waits[3] = {{TerminalKeyFd(), POLLIN, 0},
                     {ProcessSignalsWakeFd(), POLLIN, 0},
                     {IdleWaitDriverFd(), POLLIN, 0}};
  const int ready = WaitForAny(waits, 3, timeout_ns);
  if (ready > 0 && waits[2].revents != 0) IdleWaitDrainDriverEvents();
  ConsoleActOnSignals();
  if (ready > 0 && waits[0].revents != 0) {
    uint8_t bytes[32];
    size_t room = KeyDecoderRoom(decoder) / kKeysPerFeedMax;
    if (room > sizeof(bytes)) room = sizeof(bytes);
    if (room == 0) return;
    const ssize_t got = read(TerminalKeyFd(), bytes, room);
    if (got > 0) {
      for (ssize_t i = 0; i < got; ++i) {
        if (bytes[i] == kBreakByte && ConsoleBreakCheckIsOn()) ConsoleEndWithBreak(true);
        KeyDecoderFeed(decoder, bytes[i]);
      }
      Keyboard.last_byte_ns = MonotonicNs();
      return;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      Keyboard.input_ended = true;  // end of file, a hang-up, no input at all
      KeyDecoderTimeout(decoder);
    }
    return;
  }
  if (KeyDecoderPending(decoder) && MonotonicNs() - Keyboard.last_byte_ns >= pending_wait_ns) {
    KeyDecoderTimeout(decoder);
  }
}

}  // namespace

void KeyboardStart() {
  KeyDecoderReset(&Keyboard.decoder);
  Keyboard.input_ended = false;
}

bool ConsoleKeyWaiting() {
  ConsoleActOnSignals();
  if (KeyDecoderHasKey(&Keyboard.decoder)) return true;
  PumpKeyboard(IdleWaitNs());
  return KeyDecoderHasKey(&Keyboard.decoder);
}

// At the end of input no key can ever come: the answer is then Ctrl-Z at
// once instead of a wait without end.
uint8_t ConsoleReadKey() {
  for (;;) {
    ConsoleActOnSignals();
    if (KeyDecoderHasKey(&Keyboard.decoder)) return KeyDecoderNextKey(&Keyboard.decoder);
    if (Keyboard.input_ended) return kEndOfInputKey;
    PumpKeyboard(-1);
  }
}
