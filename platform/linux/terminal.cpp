// The terminal on Linux and the console's output.
//
// On a terminal, TerminalTakeOver switches off line editing, echo, the
// signal keys, flow control and the CR-to-LF translation, so every key
// arrives as its own byte (Enter as 13, Ctrl-C as 3, Ctrl-S as 19); the
// terminal is put back on every way the program ends. Output is a stream of
// DOS bytes, shown as ConsoleShowBytes says. The text-mode calls only keep
// their state: a terminal has no BIOS modes.
#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "platform/linux/console_internal.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/process_signals.h"

namespace {

enum : uint8_t {
  kMarkerByte = 0xFE,
  kStartVideoMode = 3,
  kStartAttribute = 7,
};

struct TextState {
  uint8_t video_mode = kStartVideoMode;
  bool bios_output = false;
  uint8_t text_attribute = kStartAttribute;
  bool snow_check = false;
  bool marker_as_utf8 = false;
};
TextState Text;

// The terminal as TerminalTakeOver found it; read by the signal handlers.
struct termios SavedTerminal;
volatile sig_atomic_t TerminalChanged = 0;
bool ExitGuardInstalled = false;

bool LocaleIsUtf8() {
  const char* current = setlocale(LC_CTYPE, nullptr);
  std::string previous = current != nullptr ? current : "C";
  bool utf8 = false;
  if (setlocale(LC_CTYPE, "") != nullptr) utf8 = CharsetIsUtf8(nl_langinfo(CODESET));
  setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

}  // namespace

void TerminalStart() {
  Text.marker_as_utf8 = LocaleIsUtf8();
  Text.video_mode = kStartVideoMode;
  Text.text_attribute = kStartAttribute;
}

void TerminalTakeOver() {
  if (TerminalChanged || !isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &SavedTerminal) != 0) return;
  struct termios keys = SavedTerminal;
  keys.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  keys.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  TerminalChanged = 1;
  if (!ExitGuardInstalled) {
    ExitGuardInstalled = true;
    atexit(ConsoleRestoreTerminal);
  }
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) TerminalChanged = 0;
}

// Every byte of count, retried after interruptions and while a
// non-blocking output is full. False when the output is closed or broken.
// A blocking output that stays full (nobody reads the pipe, the terminal
// is stopped) leaves the end to the signal handlers.
bool TerminalWriteAll(const char* bytes, size_t count) {
  while (count > 0) {
    if (!ProcessSignalsBeginBlockingCall()) {
      ConsoleActOnSignals();
      continue;
    }
    ssize_t written = write(STDOUT_FILENO, bytes, count);
    ProcessSignalsEndBlockingCall();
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

void ConsoleRestoreTerminal() {
  if (TerminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
}

bool CharsetIsUtf8(const char* codeset) {
  if (codeset == nullptr) return false;
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

size_t ConsoleShowBytes(const char* bytes, size_t count, bool utf8, char* shown) {
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = static_cast<uint8_t>(bytes[i]);
    if (utf8 && byte == kMarkerByte) {
      shown[length++] = '\xE2';
      shown[length++] = '\x96';
      shown[length++] = '\xA0';
    } else if ((byte < 0x20 && byte != '\r' && byte != '\n') || byte == 0x7F) {
      shown[length++] = '^';
      shown[length++] = static_cast<char>(byte ^ 0x40);
    } else if (utf8 && byte == 0xC2 && i + 1 < count &&
               static_cast<uint8_t>(bytes[i + 1]) >= 0x80 &&
               static_cast<uint8_t>(bytes[i + 1]) <= 0x9F) {
      shown[length++] = '?';
      ++i;
    } else {
      shown[length++] = bytes[i];
    }
  }
  return length;
}

bool ConsoleWrite(const char* bytes, uint16_t count) {
  ConsoleActOnSignals();
  char shown[3 * 256];
  while (count > 0) {
    uint16_t chunk = count < 256 ? count : 256;
    // A C1 control's two bytes are shown together.
    if (chunk < count && static_cast<uint8_t>(bytes[chunk - 1]) == 0xC2) --chunk;
    const size_t length = ConsoleShowBytes(bytes, chunk, Text.marker_as_utf8, shown);
    if (!TerminalWriteAll(shown, length)) return false;
    bytes += chunk;
    count = static_cast<uint16_t>(count - chunk);
  }
  return true;
}

uint8_t ConsoleRecordedVideoMode() {
  return Text.video_mode;
}
void ConsoleSetVideoMode(uint8_t bios_mode) {
  Text.video_mode = bios_mode;
}
void ConsoleUseBiosOutput(bool on) {
  Text.bios_output = on;
}
void ConsoleSetTextAttribute(uint8_t attribute) {
  Text.text_attribute = attribute;
}
void ConsoleSetSnowCheck(bool on) {
  Text.snow_check = on;
}
