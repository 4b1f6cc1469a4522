// The process through DOS: the command line and the environment from the
// PSP, the current directory, memory blocks, the wait and the end.
#include "platform/bios_services.h"
#include "platform/dos/dos_platform.h"
#include "platform/dos/real_mode.h"
#include "platform/dos_services.h"
#include "platform/far_access.h"
#include "platform/startup.h"

namespace {

enum : uint16_t {
  kPspEnvironment = 0x2C,
  kPspTailLength = 0x80,
  kPspTail = 0x81,
  kMaxArguments = 64,
};

// The command tail (at most 127 bytes), cut into words at blanks and
// control bytes: DOS passes no quoting.
char Tail[128];
uint8_t ArgumentStart[kMaxArguments];
uint8_t ArgumentLength[kMaxArguments];
int ArgumentCount = 0;

bool IsSeparator(uint8_t c) {
  return c <= 0x20;
}

}  // namespace

void DosReadCommandLine() {
  uint8_t length = FarPeek8(FarAddress{kor_psp_segment, kPspTailLength});
  if (length > 127) length = 127;
  FarCopyToNear(Tail, FarAddress{kor_psp_segment, kPspTail}, length);
  Tail[length] = '\0';
  ArgumentCount = 0;
  uint8_t i = 0;
  while (i < length && ArgumentCount < kMaxArguments) {
    while (i < length && IsSeparator(static_cast<uint8_t>(Tail[i]))) ++i;
    if (i == length || Tail[i] == '\r') break;
    ArgumentStart[ArgumentCount] = i;
    while (i < length && !IsSeparator(static_cast<uint8_t>(Tail[i]))) ++i;
    ArgumentLength[ArgumentCount] = static_cast<uint8_t>(i - ArgumentStart[ArgumentCount]);
    ++ArgumentCount;
  }
}

int DosArgumentCount() {
  return ArgumentCount;
}

void DosArgument(int index, ShortText* argument) {
  TextClear(argument);
  if (index < 1 || index > ArgumentCount) return;
  const char* word = Tail + ArgumentStart[index - 1];
  for (uint8_t n = 0; n < ArgumentLength[index - 1]; ++n) TextAppendChar(argument, word[n]);
}

void DosGetEnvironment(const char* name, ShortText* value) {
  TextClear(value);
  const uint16_t segment = FarPeek16(FarAddress{kor_psp_segment, kPspEnvironment});
  if (segment == 0) return;
  uint16_t offset = 0;
  // Entries NAME=value, each ended by 0; an empty entry ends the list. The
  // environment block is at most 32 KB.
  while (offset < 0x8000 && FarPeek8(FarAddress{segment, offset}) != 0) {
    uint16_t at = offset;
    const char* wanted = name;
    while (*wanted != '\0' &&
           FarPeek8(FarAddress{segment, at}) == static_cast<uint8_t>(UpcaseChar(*wanted))) {
      ++wanted;
      ++at;
    }
    const bool match = *wanted == '\0' && FarPeek8(FarAddress{segment, at}) == '=';
    if (match) ++at;
    while (FarPeek8(FarAddress{segment, at}) != 0) {
      if (match) TextAppendChar(value, static_cast<char>(FarPeek8(FarAddress{segment, at})));
      ++at;
    }
    if (match) return;
    offset = static_cast<uint16_t>(at + 1);
  }
}

void DosGetCurrentDirectory(ShortText* directory) {
  DriverCallRecord drive = DosRegisters(0x1900);
  DosCall(&drive);
  DosGetDriveDirectory(static_cast<uint8_t>(drive.ax & 0xFF) + 1, directory);
}

bool DosGetDriveDirectory(uint8_t drive, ShortText* directory) {
  char path[68];
  DriverCallRecord r = DosRegisters(0x4700);
  r.dx = drive;
  r.si = NearOffset(path);
  TextClear(directory);
  if (DosCall(&r) != kDosOk) return false;
  TextAppendChar(directory, static_cast<char>('A' + drive - 1));
  TextAppend(directory, ":\\");
  path[sizeof path - 1] = '\0';
  TextAppend(directory, path);
  return true;
}

uint8_t DosCurrentDrive() {
  DriverCallRecord r = DosRegisters(0x1900);
  DosCall(&r);
  return static_cast<uint8_t>((r.ax & 0xFF) + 1);
}

uint16_t DosAllocateParagraphs(uint16_t paragraphs, uint16_t* segment, uint16_t* largest_free) {
  DriverCallRecord r = DosRegisters(0x4800);
  r.bx = paragraphs;
  const uint16_t error = DosCall(&r);
  *segment = error == kDosOk ? r.ax : 0;
  *largest_free = error == kDosOk ? 0 : r.bx;
  return error;
}

namespace {

// The slice of a wait between two looks at the break: a Ctrl-Break ends a
// wait (the configuration's retries among them) within this long.
constexpr uint16_t kDelaySliceMs = 50;

// The AT BIOS wait (INT 15h function 86h) counts microseconds; false where
// it is missing.
bool BiosWaitMs(uint16_t milliseconds) {
  const uint32_t microseconds = static_cast<uint32_t>(milliseconds) * 1000u;
  DriverCallRecord r = {};
  r.ax = 0x8600;
  r.cx = static_cast<uint16_t>(microseconds >> 16);
  r.dx = static_cast<uint16_t>(microseconds);
  r.flags = kFlagCarry;
  kor_call_interrupt(0x15, &r);
  return (r.flags & kFlagCarry) == 0;
}

}  // namespace

// Waits in slices and looks at the break before each and at the end, so a
// Ctrl-Break while the break check is on ends the program at once, as it
// does at every console call. Without the BIOS wait the day ticks measure
// the time, idling until each timer interrupt.
void DosDelayMs(uint16_t milliseconds) {
  uint16_t left_ms = milliseconds;
  bool bios_wait = true;
  while (bios_wait && left_ms > 0) {
    ConsoleActOnNotedBreak();
    const uint16_t slice_ms = left_ms < kDelaySliceMs ? left_ms : kDelaySliceMs;
    bios_wait = BiosWaitMs(slice_ms);
    if (bios_wait) left_ms = static_cast<uint16_t>(left_ms - slice_ms);
  }
  if (left_ms > 0) {
    const uint32_t ms_per_tick_denominator = kDayTicksPerSecondDenominator * 1000u;
    const int32_t ticks =
        static_cast<int32_t>((static_cast<uint32_t>(left_ms) * kDayTicksPerSecondNumerator +
                              ms_per_tick_denominator - 1) /
                             ms_per_tick_denominator);
    const int32_t start = ReadDayTicks();
    while (DayTicksBetween(start, ReadDayTicks()) < ticks) {
      ConsoleActOnNotedBreak();
      asm volatile("hlt");  // until the next interrupt: the timer, a key
    }
  }
  ConsoleActOnNotedBreak();
}

namespace {
void (*ExitHook)() = nullptr;

#ifdef KOR_STACK_PROBE
// The measuring build's report: the start-up painted the stack, and the
// lowest byte that no longer holds the paint is the high-water mark.
extern "C" uint8_t __heap_end[], __stack_top[];
constexpr uint8_t kStackPaint = 0xA5;  // as STACK_PAINT in crt0.asm

void PrintStackUse() {
  const uint8_t* lowest = __heap_end;
  while (lowest < __stack_top && *lowest == kStackPaint) ++lowest;
  uint16_t used = static_cast<uint16_t>(__stack_top - lowest);
  char text[32] = "Stack used: ";
  uint16_t length = 12;
  char digits[6];
  uint16_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + used % 10);
    used /= 10;
  } while (used != 0);
  while (count > 0) text[length++] = digits[--count];
  for (const char* tail = " bytes\r\n"; *tail != 0; ++tail) text[length++] = *tail;
  for (uint16_t i = 0; i < length; ++i) {
    asm volatile("movb $2, %%ah\n\tint $0x21"
                 :
                 : "d"(static_cast<uint16_t>(static_cast<uint8_t>(text[i])))
                 : "eax");
  }
}
#endif
}  // namespace

void PlatformSetExitHook(void (*hook)()) {
  ExitHook = hook;
}

void DosExit(uint8_t errorlevel) {
  // The hook may wait for a driver's interrupt handler to let go of its
  // vectors; Ctrl-Break stays caught meanwhile.
  if (ExitHook != nullptr) ExitHook();
  kor_restore_handlers();
#ifdef KOR_STACK_PROBE
  PrintStackUse();
#endif
  asm volatile("movb %0, %%al\n\tmovb $0x4c, %%ah\n\tint $0x21" : : "q"(errorlevel) : "eax");
  __builtin_unreachable();
}
