// The console on Linux: output to standard output, the keyboard from
// standard input, the break check.
//
// Keyboard: on a terminal, ConsoleStart switches off line editing, echo,
// the signal keys, flow control and the CR-to-LF translation, so every key
// arrives as its own byte (Enter as 13, Ctrl-C as 3, Ctrl-S as 19); the
// terminal is put back on every way the program ends. From a pipe or a file
// the bytes are the keys and the end of input means no further key. The
// bytes go through the KeyDecoder, so terminal escape sequences arrive as
// DOS extended keys; an ESC that nothing follows within 50 ms is the key ESC.
//
// The text-mode calls only keep their state: a terminal has no BIOS modes.
#include "platform/console.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/common/key_decoder.h"
#include "platform/dos.h"
#include "platform/driver_host.h"
#include "platform/linux/day_ticks.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/process_signals.h"

namespace {

enum : uint8_t {
  kMarkerByte = 0xFE,
  kBreakByte = 3,
  kEndOfInputKey = 0x1A,  // Ctrl-Z, DOS's end-of-file character
  kStartVideoMode = 3,
  kStartAttribute = 7,
};
constexpr int64_t kLoneEscapeWaitNs = 50 * 1000000LL;

struct ConsoleState {
  uint8_t video_mode = kStartVideoMode;
  bool bios_output = false;
  uint8_t text_attribute = kStartAttribute;
  bool snow_check = false;
  bool break_check = true;
  void (*break_action)() = nullptr;
  bool marker_as_utf8 = false;
  bool ending = false;  // the program is on its way out
  KeyDecoder decoder = {};
  bool input_ended = false;  // end of file, hang-up or no standard input
  int64_t last_byte_ns = 0;  // when the incomplete sequence last grew
};
ConsoleState g_console;

// The terminal as ConsoleStart found it; read by the signal handlers.
struct termios g_saved_terminal;
volatile sig_atomic_t g_terminal_changed = 0;
bool g_exit_guard_installed = false;

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool LocaleIsUtf8() {
  const char* current = setlocale(LC_CTYPE, nullptr);
  std::string previous = current != nullptr ? current : "C";
  bool utf8 = false;
  if (setlocale(LC_CTYPE, "") != nullptr) utf8 = CharsetIsUtf8(nl_langinfo(CODESET));
  setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

void TakeOverTerminal() {
  if (g_terminal_changed || !isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &g_saved_terminal) != 0) return;
  struct termios keys = g_saved_terminal;
  keys.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  keys.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  g_terminal_changed = 1;
  if (!g_exit_guard_installed) {
    g_exit_guard_installed = true;
    atexit(ConsoleRestoreTerminal);
  }
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) g_terminal_changed = 0;
}

// Every byte of count, retried after interruptions and while a
// non-blocking output is full. False when the output is closed or broken.
bool WriteAll(const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = write(STDOUT_FILENO, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      ConsoleActOnSignals();
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waits[2] = {{STDOUT_FILENO, POLLOUT, 0}, {ProcessSignalsWakeFd(), POLLIN, 0}};
      poll(waits, 2, -1);
      ConsoleActOnSignals();
    } else {
      return false;
    }
  }
  return true;
}

[[noreturn]] void EndWithBreak(bool show_break) {
  g_console.ending = true;
  if (show_break) WriteAll("^C\r\n", 4);
  if (g_console.break_action != nullptr) g_console.break_action();
  DosExit(255);
}

// Wakes the keyboard wait when a hosted driver changes its status word or
// byte (from the audio thread), so the program's polling loop sees the end
// of a buffer or of a tune at once.
int g_driver_event_fd = -1;

void OnDriverStatusChange() {
  if (g_driver_event_fd < 0) return;
  const uint64_t one = 1;
  (void)!write(g_driver_event_fd, &one, sizeof one);
}

void DrainDriverEvents() {
  uint64_t count;
  if (g_driver_event_fd >= 0) (void)!read(g_driver_event_fd, &count, sizeof count);
}

// How long the key-waiting test idles when no key waits. Everything the
// players' polling loops look at wakes the wait at once: a key (standard
// input), a signal (the wake-up pipe), a driver's status (the driver event).
// The only other thing they test is the page deadline, which moves with the
// day tick counter, so the wait ends just after the counter's next change.
int64_t IdleWaitNs() {
  constexpr int64_t kPastTheTickNs = 200 * 1000;
  return NanosecondsToNextTick() + kPastTheTickNs;
}

// poll() with a timeout in nanoseconds (-1: until something happens).
int WaitForAny(pollfd* fds, nfds_t count, int64_t timeout_ns) {
  if (timeout_ns < 0) return ppoll(fds, count, nullptr, nullptr);
  const timespec timeout = {static_cast<time_t>(timeout_ns / 1000000000LL),
                            static_cast<long>(timeout_ns % 1000000000LL)};
  return ppoll(fds, count, &timeout, nullptr);
}

// Reads what standard input has, waiting at most timeout_ns (-1: until
// something happens), and feeds it to the decoder. Bytes are taken only
// while the key queue has room for what they can become.
void PumpKeyboard(int64_t timeout_ns) {
  KeyDecoder* decoder = &g_console.decoder;
  if (g_console.input_ended) {
    KeyDecoderTimeout(decoder);  // nothing can complete a sequence now
    if (KeyDecoderHasKey(decoder)) return;
    pollfd wakes[2] = {{ProcessSignalsWakeFd(), POLLIN, 0}, {g_driver_event_fd, POLLIN, 0}};
    if (WaitForAny(wakes, 2, timeout_ns < 0 ? IdleWaitNs() : timeout_ns) > 0 &&
        wakes[1].revents != 0) {
      DrainDriverEvents();
    }
    ConsoleActOnSignals();
    return;
  }
  if (KeyDecoderPending(decoder)) {
    const int64_t left_ns = kLoneEscapeWaitNs - (MonotonicNs() - g_console.last_byte_ns);
    if (timeout_ns < 0 || timeout_ns > left_ns) timeout_ns = left_ns < 0 ? 0 : left_ns;
  }
  pollfd waits[3] = {{STDIN_FILENO, POLLIN, 0},
                     {ProcessSignalsWakeFd(), POLLIN, 0},
                     {g_driver_event_fd, POLLIN, 0}};
  const int ready = WaitForAny(waits, 3, timeout_ns);
  if (ready > 0 && waits[2].revents != 0) DrainDriverEvents();
  ConsoleActOnSignals();
  if (ready > 0 && waits[0].revents != 0) {
    uint8_t bytes[32];
    size_t room = KeyDecoderRoom(decoder) / kKeysPerFeedMax;
    if (room > sizeof(bytes)) room = sizeof(bytes);
    if (room == 0) return;
    const ssize_t got = read(STDIN_FILENO, bytes, room);
    if (got > 0) {
      for (ssize_t i = 0; i < got; ++i) {
        if (bytes[i] == kBreakByte && g_console.break_check) EndWithBreak(true);
        KeyDecoderFeed(decoder, bytes[i]);
      }
      g_console.last_byte_ns = MonotonicNs();
      return;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      g_console.input_ended = true;  // end of file, a hang-up, no input at all
      KeyDecoderTimeout(decoder);
    }
    return;
  }
  if (KeyDecoderPending(decoder) && MonotonicNs() - g_console.last_byte_ns >= kLoneEscapeWaitNs) {
    KeyDecoderTimeout(decoder);
  }
}

}  // namespace

// --- Shared with the rest of the Linux platform --------------------------------

void ConsoleActOnSignals() {
  const int signal_number = ProcessSignalsTakePending();
  if (signal_number == 0 || g_console.ending) return;
  if (signal_number == SIGINT) {
    if (g_console.break_check) EndWithBreak(true);
    return;
  }
  EndWithBreak(false);  // SIGTERM, SIGHUP
}

void ConsoleRestoreTerminal() {
  if (g_terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
}

bool CharsetIsUtf8(const char* codeset) {
  if (codeset == nullptr) return false;
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

size_t ConsoleShowBytes(const char* bytes, size_t count, bool utf8, char* shown) {
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) {
    if (utf8 && static_cast<uint8_t>(bytes[i]) == kMarkerByte) {
      shown[length++] = '\xE2';
      shown[length++] = '\x96';
      shown[length++] = '\xA0';
    } else {
      shown[length++] = bytes[i];
    }
  }
  return length;
}

// --- The console interface ---------------------------------------------------------

void ConsoleStart() {
  ProcessSignalsInstall();
  g_console.marker_as_utf8 = LocaleIsUtf8();
  g_console.video_mode = kStartVideoMode;
  g_console.text_attribute = kStartAttribute;
  g_console.break_check = true;
  ProcessSignalsWantInterrupt(true);
  KeyDecoderReset(&g_console.decoder);
  g_console.input_ended = false;
  if (g_driver_event_fd < 0) g_driver_event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  SetDriverStatusChangeListener(OnDriverStatusChange);
  TakeOverTerminal();
}

bool ConsoleWrite(const char* bytes, uint16_t count) {
  ConsoleActOnSignals();
  char shown[3 * 256];
  while (count > 0) {
    const uint16_t chunk = count < 256 ? count : 256;
    const size_t length = ConsoleShowBytes(bytes, chunk, g_console.marker_as_utf8, shown);
    if (!WriteAll(shown, length)) return false;
    bytes += chunk;
    count = static_cast<uint16_t>(count - chunk);
  }
  return true;
}

uint8_t ConsoleRecordedVideoMode() {
  return g_console.video_mode;
}
void ConsoleSetVideoMode(uint8_t bios_mode) {
  g_console.video_mode = bios_mode;
}
void ConsoleUseBiosOutput(bool on) {
  g_console.bios_output = on;
}
void ConsoleSetTextAttribute(uint8_t attribute) {
  g_console.text_attribute = attribute;
}
void ConsoleSetSnowCheck(bool on) {
  g_console.snow_check = on;
}

bool ConsoleKeyWaiting() {
  ConsoleActOnSignals();
  if (KeyDecoderHasKey(&g_console.decoder)) return true;
  PumpKeyboard(IdleWaitNs());
  return KeyDecoderHasKey(&g_console.decoder);
}

// At the end of input no key can ever come: the answer is then Ctrl-Z at
// once instead of a wait without end.
uint8_t ConsoleReadKey() {
  for (;;) {
    ConsoleActOnSignals();
    if (KeyDecoderHasKey(&g_console.decoder)) return KeyDecoderNextKey(&g_console.decoder);
    if (g_console.input_ended) return kEndOfInputKey;
    PumpKeyboard(-1);
  }
}

void ConsoleSetBreakCheck(bool on) {
  ConsoleActOnSignals();  // a break seen while it was on still counts
  g_console.break_check = on;
  ProcessSignalsWantInterrupt(on);
}

bool ConsoleBreakCheck() {
  return g_console.break_check;
}

void ConsoleSetBreakAction(void (*action)()) {
  g_console.break_action = action;
}
