// The terminal on Linux and the console's output.
//
// On a terminal, TerminalTakeOver switches off line editing, echo, the
// signal keys, flow control and the CR-to-LF translation, so every key
// arrives as its own byte (Enter as 13, Ctrl-C as 3, Ctrl-S as 19); the
// terminal is put back on every way the program ends. Output is a stream of
// DOS bytes, shown as ConsoleShowBytes says. The text-mode calls only keep
// their state: a terminal has no BIOS modes.
//
// The console is standard input (keys) and standard output (lines), unless
// KORVAN_CONSOLE names a terminal: a BBS that hands the caller's connection
// to the player on standard input and output sets it to the sysop's own
// terminal (/dev/tty1, a pseudo-terminal), and keys, lines and the raw mode
// are all that terminal's. A value that names no usable terminal ends the
// program at its start with a line on standard error and errorlevel 1.
#include <errno.h>
#include <fcntl.h>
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
#include "platform/dos_services.h"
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

// The console's descriptors; read by the signal handlers.
volatile sig_atomic_t KeyFd = STDIN_FILENO;
volatile sig_atomic_t LineFd = STDOUT_FILENO;
bool ConsoleDeviceOpen = false;

// Opens the terminal KORVAN_CONSOLE names as the console, once per
// process; an unusable one ends the program.
void OpenConsoleDevice() {
  const char* path = getenv(kConsoleVariable);
  if (ConsoleDeviceOpen || path == nullptr || path[0] == '\0') return;
  // Non-blocking only for the open, so a FIFO of that name cannot hold
  // the start up; never the controlling terminal of the process.
  int descriptor;
  do {
    descriptor = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  } while (descriptor < 0 && errno == EINTR);
  const int open_error = descriptor < 0 ? errno : 0;
  const bool is_terminal = descriptor >= 0 && isatty(descriptor);
  std::string reason;
  if (!ConsoleDeviceUsable(open_error, is_terminal, &reason)) {
    if (descriptor >= 0) close(descriptor);
    const std::string line = std::string(program_invocation_short_name) + ": " + kConsoleVariable +
                             "=" + path + ": " + reason + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    DosExit(kConsoleDeviceErrorlevel);
  }
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  KeyFd = descriptor;
  LineFd = descriptor;
  ConsoleDeviceOpen = true;
}

bool LocaleIsUtf8() {
  const char* current = setlocale(LC_CTYPE, nullptr);
  std::string previous = current != nullptr ? current : "C";
  bool utf8 = false;
  if (setlocale(LC_CTYPE, "") != nullptr) utf8 = CharsetIsUtf8(nl_langinfo(CODESET));
  setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

}  // namespace

bool ConsoleDeviceUsable(int open_error, bool is_terminal, std::string* reason) {
  if (open_error != 0) {
    *reason = std::string("cannot be the console: ") + strerror(open_error);
    return false;
  }
  if (!is_terminal) {
    *reason = "cannot be the console: not a terminal";
    return false;
  }
  reason->clear();
  return true;
}

int TerminalKeyFd() {
  return KeyFd;
}

int TerminalLineFd() {
  return LineFd;
}

void TerminalStart() {
  OpenConsoleDevice();
  Text.marker_as_utf8 = LocaleIsUtf8();
  Text.video_mode = kStartVideoMode;
  Text.text_attribute = kStartAttribute;
}

void TerminalTakeOver() {
  if (TerminalChanged || !isatty(KeyFd)) return;
  if (tcgetattr(KeyFd, &SavedTerminal) != 0) return;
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
  if (tcsetattr(KeyFd, TCSANOW, &keys) != 0) TerminalChanged = 0;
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
    ssize_t written = write(LineFd, bytes, count);
    ProcessSignalsEndBlockingCall();
    if (written > 0) {
      bytes += written;
      count -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      ConsoleActOnSignals();
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waits[2] = {{LineFd, POLLOUT, 0}, {ProcessSignalsWakeFd(), POLLIN, 0}};
      poll(waits, 2, -1);
      ConsoleActOnSignals();
    } else {
      return false;
    }
  }
  return true;
}

void ConsoleRestoreTerminal() {
  if (TerminalChanged) tcsetattr(KeyFd, TCSANOW, &SavedTerminal);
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
