// The process as DOS shows it: environment, current directory, command
// line, the end of the process, the millisecond wait, conventional memory.
#include "platform/linux/dos_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/far_memory.h"
#include "platform/hosted/arena.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/process_signals.h"
#include "platform/startup.h"

extern char** environ;

namespace {

std::vector<std::string> Arguments;

int64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void DosKeepArguments(int argc, char** argv) {
  Arguments.clear();
  for (int i = 1; i < argc; ++i) Arguments.push_back(argv[i] != nullptr ? argv[i] : "");
}

void DosOpenStandardHandles() {
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    if (fcntl(standard, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one; a lower one that was
    // closed has been filled in an earlier pass.
    const int opened = open("/dev/null", standard == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != standard) close(opened);
  }
}

void DosGetEnvironment(const char* name, ShortText* value) {
  TextClear(value);
  std::string wanted;
  for (const char* c = name; *c != '\0'; ++c) wanted += UpcaseChar(*c);
  wanted += '=';
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (strncmp(*entry, wanted.c_str(), wanted.size()) != 0) continue;
    TextAssign(value, *entry + wanted.size());
    return;
  }
}

// A current directory that no longer exists (or outgrows the buffer) gives
// the empty text.
void DosGetCurrentDirectory(ShortText* directory) {
  char path[4096];
  if (getcwd(path, sizeof(path)) == nullptr || path[0] != '/') {
    TextClear(directory);
    return;
  }
  TextAssign(directory, path);
}

int DosArgumentCount() {
  return static_cast<int>(Arguments.size());
}

void DosArgument(int index, ShortText* argument) {
  TextClear(argument);
  if (index >= 1 && index <= DosArgumentCount()) TextAssign(argument, Arguments[index - 1].c_str());
}

namespace {
void (*ExitHook)() = nullptr;
}  // namespace

void PlatformSetExitHook(void (*hook)()) {
  ExitHook = hook;
}

void DosExit(uint8_t errorlevel) {
  ProcessSignalsBeginEnd();
  if (ExitHook != nullptr) ExitHook();  // what the device was given is still heard
  ConsoleRestoreTerminal();
  _exit(errorlevel);
}

// Sleeps instead of spinning; a signal ends the wait at once and is acted on.
void DosDelayMs(uint16_t milliseconds) {
  const int64_t deadline_ms = MonotonicMs() + milliseconds;
  for (;;) {
    ConsoleActOnSignals();
    const int64_t left_ms = deadline_ms - MonotonicMs();
    if (left_ms <= 0) return;
    pollfd wake = {ProcessSignalsWakeFd(), POLLIN, 0};
    poll(&wake, 1, static_cast<int>(left_ms));
  }
}

uint16_t DosAllocateParagraphs(uint16_t paragraphs, uint16_t* segment, uint16_t* largest_free) {
  return ArenaAllocate(paragraphs, segment, largest_free);
}
