// FMTEST.EXE: exercises a resident FM music driver the way a page player
// does, for the tests in DOSBox. One "name value" line per fact, on stdout.
//
//   FMTEST file.cmf [seconds]   find the driver (vectors 80h-BFh, "FMDRV" at
//                               offset 103h), reset it, hand over the status
//                               byte, the clock (1193180 / the file's ticks
//                               per second), the instruments and the music,
//                               then wait for the status byte to fall, a key,
//                               or the seconds (by the BIOS day counter)
//   FMTEST /CALLS file.cmf      every function with what it answers, idle
//                               and with the music playing
//   FMTEST /LEAVE file.cmf      start the music and end without a reset
//   FMTEST /GUARD               fill memory with AAh, let the driver run,
//                               reset it twice, count the bytes it changed
//   FMTEST /SAVE                the machine's state that a driver must leave
//                               as it found it (the INT 08h, 20h, 21h, 23h
//                               and 27h vectors, vectors 80h-BFh, whether the timer runs at the
//                               BIOS rate, the largest free block) into C:\FMSTATE.TXT
//   FMTEST /SAME                the state now against the one saved, one line
//                               per fact; errorlevel 1 when any changed
//
// A play ends with errorlevel 0 (the music ended or the time ran out),
// 1 (key A), 2 (key S), 3 (key C), 4 (another key); 9 when there is no
// driver, or the driver or the file refused.
#include "drivers/dos/fm/korfmdrv_layout.h"
#include "drivers/fm/fm_driver_interface.h"
#include "platform/bios_services.h"
#include "platform/console.h"
#include "platform/dos/real_mode.h"
#include "platform/dos_services.h"
#include "platform/driver_call.h"
#include "platform/far_access.h"
#include "platform/short_text.h"
#include "platform/startup.h"

namespace {

enum : uint8_t { kNoDriver = 9 };

// --- Output -------------------------------------------------------------------
void Write(const char* text, uint16_t count) {
  ConsoleWrite(text, count);
}

void Print(const char* text) {
  uint16_t n = 0;
  while (text[n] != '\0') ++n;
  Write(text, n);
}

// value in base 10 or 16 into digits; the count of digits.
uint16_t FormatNumber(uint32_t value, uint32_t base, char* digits) {
  char reversed[12];
  uint16_t n = 0;
  do {
    const uint32_t d = value % base;
    reversed[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    value /= base;
  } while (value != 0);
  for (uint16_t i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
  return n;
}

void Fact(const char* name, uint32_t value, uint32_t base = 10) {
  char digits[12];
  Print(name);
  Print(" ");
  Write(digits, FormatNumber(value, base, digits));
  Print("\r\n");
}

// --- Files --------------------------------------------------------------------
// The whole file into buffer; its length, or -1.
int32_t ReadWholeFile(const char* name, uint8_t* buffer, uint16_t capacity) {
  DosHandle handle;
  if (DosOpenFile(name, 0x40, &handle) != 0) return -1;
  uint16_t total = 0;
  for (;;) {
    uint16_t got = 0;
    if (DosReadFile(handle, buffer + total, static_cast<uint16_t>(capacity - total), &got) != 0) {
      DosCloseFile(handle);
      return -1;
    }
    if (got == 0 || total + got == capacity) {
      total = static_cast<uint16_t>(total + got);
      break;
    }
    total = static_cast<uint16_t>(total + got);
  }
  DosCloseFile(handle);
  return total;
}

bool WriteWholeFile(const char* name, const char* text, uint16_t count) {
  DriverCallRecord r = DosRegisters(0x3C00);  // create
  r.dx = NearOffset(name);
  if (DosCall(&r) != 0) return false;
  const uint16_t handle = r.ax;
  r = DosRegisters(0x4000);
  r.bx = handle;
  r.cx = count;
  r.dx = NearOffset(text);
  const bool written = DosCall(&r) == 0 && r.ax == count;
  r = DosRegisters(0x3E00);
  r.bx = handle;
  DosCall(&r);
  return written;
}

// --- The driver ----------------------------------------------------------------
uint8_t DriverVector = 0;
uint16_t DriverSegment = 0;

bool SignatureAt(uint16_t segment, uint16_t offset, const char* text) {
  for (uint16_t i = 0; text[i] != '\0'; ++i) {
    if (FarPeek8(FarAddress{segment, static_cast<uint16_t>(offset + i)}) !=
        static_cast<uint8_t>(text[i])) {
      return false;
    }
  }
  return true;
}

bool FindDriver() {
  for (uint16_t v = fm_driver::kFirstVector; v <= fm_driver::kLastVector; ++v) {
    const FarAddress handler = GetInterruptVector(static_cast<uint8_t>(v));
    if (SignatureAt(handler.segment, fm_driver::kSignatureOffset, fm_driver::kSignature)) {
      DriverVector = static_cast<uint8_t>(v);
      DriverSegment = handler.segment;
      return true;
    }
  }
  return false;
}

uint16_t Call(uint16_t function, uint16_t ax = 0, uint16_t dx = 0, uint16_t cx = 0) {
  DriverCallRecord r = DosRegisters(ax);
  r.bx = function;
  r.cx = cx;
  r.dx = dx;
  CallInterrupt(DriverVector, &r);
  return r.ax;
}

// --- Handing a tune over ---------------------------------------------------------
uint8_t Image[0xA000];
volatile uint8_t StatusByte = 0x55;
// The byte Prepare hands over.
volatile uint8_t* StatusPointer = &StatusByte;
FarAddress Music = {0, 0};

uint16_t Word(uint16_t offset) {
  return static_cast<uint16_t>(Image[offset] | Image[offset + 1] << 8);
}

// Finds and resets the driver, loads the file and hands everything over
// but the music; false, with the reason printed, when a step fails.
bool Prepare(const char* file) {
  if (!FindDriver()) {
    Print("no FM driver\r\n");
    return false;
  }
  Fact("vector", DriverVector, 16);
  if (Call(fm_driver::kReset) != 0) {
    Print("reset refused\r\n");
    return false;
  }
  const int32_t length = ReadWholeFile(file, Image, sizeof(Image));
  if (length < 0x28 || Image[0] != 'C' || Image[1] != 'T' || Image[2] != 'M' || Image[3] != 'F') {
    Print("not a CMF file\r\n");
    return false;
  }
  const uint16_t instrument_offset = Word(6);
  const uint16_t music_offset = Word(8);
  const uint16_t ticks_per_second = Word(12);
  const uint16_t instruments = Word(4) == 0x0100 ? Image[0x24] : Word(0x24);
  if (ticks_per_second < 19 || music_offset >= length) {
    Print("file refused\r\n");
    return false;
  }
  const uint16_t ds = DataSegment();
  Call(fm_driver::kSetStatusByte, NearOffset(const_cast<uint8_t*>(StatusPointer)), ds);
  Fact("status", *StatusPointer);
  Call(fm_driver::kSetClockRate, static_cast<uint16_t>(kPitInputClockHz / ticks_per_second));
  Call(fm_driver::kSetInstruments, NearOffset(Image + instrument_offset), ds, instruments);
  Music = FarAddress{ds, NearOffset(Image + music_offset)};
  return true;
}

// Function 1 with a byte of ours; the address the driver had before.
FarAddress SetStatusByte(volatile uint8_t* status) {
  const FarAddress at = FarAddressOf(const_cast<uint8_t*>(status), 1);
  DriverCallRecord r = DosRegisters(at.offset);
  r.bx = fm_driver::kSetStatusByte;
  r.dx = at.segment;
  CallInterrupt(DriverVector, &r);
  return FarAddress{r.dx, r.ax};
}

uint32_t Linear(FarAddress at) {
  return static_cast<uint32_t>(at.segment) * 16u + at.offset;
}

uint8_t ErrorlevelForKey(uint8_t key) {
  switch (key | 0x20) {
    case 'a':
      return 1;
    case 's':
      return 2;
    case 'c':
      return 3;
    default:
      return 4;
  }
}

uint8_t Play(const char* file, uint32_t seconds) {
  if (!Prepare(file)) return kNoDriver;
  const int32_t start = ReadDayTicks();
  const uint16_t played = Call(fm_driver::kPlayMusic, Music.offset, Music.segment);
  Fact("play", played);
  if (played != 0) return kNoDriver;

  const int32_t limit_ticks =
      static_cast<int32_t>(seconds * kDayTicksPerSecondNumerator / kDayTicksPerSecondDenominator);
  bool key_pressed = false;
  const char* outcome = "end";
  for (;;) {
    if (StatusByte == 0) break;
    if (ConsoleKeyWaiting()) {
      key_pressed = true;
      outcome = "key";
      break;
    }
    if (limit_ticks != 0 && ReadDayTicks() - start >= limit_ticks) {
      outcome = "time";
      break;
    }
    asm volatile("hlt");  // until the next interrupt
  }
  const int32_t elapsed = ReadDayTicks() - start;
  const uint8_t last_status = StatusByte;
  Call(fm_driver::kReset);
  const uint8_t key = key_pressed ? ConsoleReadKey() : 0;
  Print(outcome);
  Print("\r\n");
  Fact("ticks", static_cast<uint32_t>(elapsed));
  Fact("last-status", last_status);
  Fact("status-after-reset", StatusByte);
  // Our driver's measurement of its timer entry and of its stack.
  if (SignatureAt(DriverSegment, korfmdrv::kNameAt, "KORFMDRV")) {
    const auto dword = [](uint16_t at) {
      return FarPeek16(FarAddress{DriverSegment, at}) |
             static_cast<uint32_t>(
                 FarPeek16(FarAddress{DriverSegment, static_cast<uint16_t>(at + 2)}))
                 << 16;
    };
    Fact("handler-interrupts", dword(korfmdrv::kTicksMeasuredAt));
    Fact("handler-clocks-total", dword(korfmdrv::kClocksTotalAt));
    Fact("handler-clocks-most", FarPeek16(FarAddress{DriverSegment, korfmdrv::kClocksMostAt}));
    const uint16_t bottom = FarPeek16(FarAddress{DriverSegment, korfmdrv::kStackBottomAt});
    const uint16_t top = FarPeek16(FarAddress{DriverSegment, korfmdrv::kStackTopAt});
    uint16_t unused = 0;
    while (bottom + unused < top &&
           FarPeek8(FarAddress{DriverSegment, static_cast<uint16_t>(bottom + unused)}) ==
               korfmdrv::kStackPaint) {
      ++unused;
    }
    Fact("stack-bytes", top - bottom);
    Fact("stack-unused", unused);
    // What DOS holds for it: the size of its memory block, by the block's
    // control block, the paragraph before it.
    const uint16_t block = FarPeek16(FarAddress{DriverSegment, korfmdrv::kBlockAt});
    Fact("driver-block-bytes",
         static_cast<uint32_t>(FarPeek16(FarAddress{static_cast<uint16_t>(block - 1), 3})) * 16);
  }
  return key_pressed ? ErrorlevelForKey(key) : 0;
}

// Starts the music and ends at once, without a reset, as a program that
// crashed would: the driver keeps the address of a status byte in memory
// that is DOS's again.
uint8_t Leave(const char* file) {
  StatusPointer = &Image[sizeof(Image) - 1];  // where a later run of ours has its guard
  if (!Prepare(file)) return kNoDriver;
  Fact("status-linear", Linear(FarAddressOf(const_cast<uint8_t*>(StatusPointer), 1)), 16);
  Fact("play", Call(fm_driver::kPlayMusic, Music.offset, Music.segment));
  return 0;
}

// A later program: fills its own memory with AAh where an earlier
// program's status byte may have been, lets the driver run a while (the
// music of the earlier program, if it left some, reaches its end or a
// marker), resets the driver as a player's start does, and counts the
// bytes that changed.
uint8_t Guard() {
  enum : uint8_t { kGuardByte = 0xAA };
  for (uint8_t& byte : Image) byte = kGuardByte;
  const FarAddress first = FarAddressOf(Image, sizeof(Image));
  Fact("guard-first-linear", Linear(first), 16);
  Fact("guard-last-linear", Linear(first) + sizeof(Image) - 1, 16);
  if (!FindDriver()) {
    Print("no FM driver\r\n");
    return kNoDriver;
  }
  const int32_t start = ReadDayTicks();
  while (ReadDayTicks() - start < 4) asm volatile("hlt");
  Fact("reset", Call(fm_driver::kReset), 16);
  Fact("reset-again", Call(fm_driver::kReset), 16);
  uint32_t changed = 0;
  for (const uint8_t byte : Image) changed += byte != kGuardByte ? 1 : 0;
  Fact("guard-changed", changed);
  return changed == 0 ? 0 : 1;
}

// What each function answers, idle and while music plays.
uint8_t Calls(const char* file) {
  if (!Prepare(file)) return kNoDriver;
  struct Step {
    const char* name;
    uint16_t function;
    uint16_t ax;
  };
  const Step idle[] = {
      {"version", 0, 0},    {"unknown-11", 11, 0},  {"unknown-255", 255, 0}, {"stop-idle", 7, 0},
      {"pause-idle", 9, 0}, {"resume-idle", 10, 0}, {"transpose", 5, 12},    {"system-clock", 3, 0},
  };
  for (const Step& step : idle) Fact(step.name, Call(step.function, step.ax), 16);
  Fact("play", Call(fm_driver::kPlayMusic, Music.offset, Music.segment), 16);
  Fact("status-playing", StatusByte, 16);
  Fact("play-again", Call(fm_driver::kPlayMusic, Music.offset, Music.segment), 16);
  const Step playing[] = {
      {"pause", 9, 0},
      {"pause-again", 9, 0},
      {"resume", 10, 0},
      {"resume-again", 10, 0},
  };
  for (const Step& step : playing) {
    Fact(step.name, Call(step.function, step.ax), 16);
    if (step.function == 9) Fact("status-paused", StatusByte, 16);
  }
  // A new status byte while the music plays: cleared, the old address
  // comes back in DX:AX, and the music reports to the new one.
  static volatile uint8_t second_status = 0x77;
  const FarAddress old = SetStatusByte(&second_status);
  const FarAddress first_status = FarAddressOf(const_cast<uint8_t*>(&StatusByte), 1);
  Fact("old-status-address-returned",
       old.segment == first_status.segment && old.offset == first_status.offset ? 1 : 0);
  Fact("new-status-cleared", second_status, 16);
  Fact("stop", Call(7), 16);
  Fact("status-stopped", second_status, 16);
  Fact("stop-again", Call(7), 16);
  // A stop forgets the address, and so does a reset.
  Fact("address-kept-after-stop", FarIsNull(SetStatusByte(&StatusByte)) ? 0 : 1);
  Fact("reset", Call(fm_driver::kReset), 16);
  Fact("address-kept-after-reset", FarIsNull(SetStatusByte(&StatusByte)) ? 0 : 1);
  Call(fm_driver::kReset);
  return 0;
}

// --- The machine's state -------------------------------------------------------------
// The largest count timer channel 0 shows over two BIOS ticks: its divisor,
// near enough (it counts down from the divisor in every mode).
uint16_t TimerLargestCount() {
  uint16_t largest = 0;
  const int32_t start = ReadDayTicks();
  while (ReadDayTicks() - start < 2) {
    uint8_t low, high;
    asm volatile(
        "movb $0, %%al\n\toutb %%al, $0x43\n\tinb $0x40, %%al\n\tmovb %%al, %0\n\t"
        "inb $0x40, %%al\n\tmovb %%al, %1"
        : "=q"(low), "=q"(high)
        :
        : "eax");
    const uint16_t count = static_cast<uint16_t>(low | high << 8);
    if (count > largest) largest = count;
  }
  return largest;
}

char StateText[256];
uint16_t StateLength = 0;

void StateLine(const char* name, uint32_t value) {
  for (const char* p = name; *p != '\0'; ++p) StateText[StateLength++] = *p;
  StateText[StateLength++] = ' ';
  StateLength =
      static_cast<uint16_t>(StateLength + FormatNumber(value, 16, StateText + StateLength));
  StateText[StateLength++] = '\r';
  StateText[StateLength++] = '\n';
}

void TakeState() {
  StateLength = 0;
  const struct {
    const char* name;
    uint8_t vector;
  } kVectors[] = {
      {"int08", 0x08}, {"int20", 0x20}, {"int21", 0x21}, {"int23", 0x23}, {"int27", 0x27},
  };
  for (const auto& vector : kVectors) {
    const FarAddress handler = GetInterruptVector(vector.vector);
    StateLine(vector.name, static_cast<uint32_t>(handler.segment) << 16 | handler.offset);
  }
  uint32_t sum = 0;
  for (uint16_t v = 0x80; v <= 0xBF; ++v) {
    const FarAddress handler = GetInterruptVector(static_cast<uint8_t>(v));
    sum = sum * 31 + (static_cast<uint32_t>(handler.segment) << 16 | handler.offset);
  }
  StateLine("vectors-80-bf", sum);
  // Counts near 65535 are seen only at the BIOS rate.
  StateLine("timer-at-bios-rate", TimerLargestCount() > 0xF000 ? 1 : 0);
  uint16_t segment = 0;
  uint16_t largest_free = 0;
  DosAllocateParagraphs(0xFFFF, &segment, &largest_free);
  StateLine("largest-free-paragraphs", largest_free);
}

const char kStateFile[] = "C:\\FMSTATE.TXT";

uint8_t SaveState() {
  TakeState();
  Write(StateText, StateLength);
  return WriteWholeFile(kStateFile, StateText, StateLength) ? 0 : kNoDriver;
}

// Line by line: "same <line>" or "changed <was> -> <now>".
uint8_t SameState() {
  static uint8_t saved[256];
  const int32_t saved_length = ReadWholeFile(kStateFile, saved, sizeof(saved));
  if (saved_length <= 0) {
    Print("no saved state\r\n");
    return kNoDriver;
  }
  const char* was = reinterpret_cast<const char*>(saved);
  TakeState();
  uint8_t changed = 0;
  uint16_t a = 0, b = 0;
  while (a < saved_length && b < StateLength) {
    uint16_t a_end = a, b_end = b;
    while (a_end < saved_length && was[a_end] != '\r') ++a_end;
    while (b_end < StateLength && StateText[b_end] != '\r') ++b_end;
    bool same = a_end - a == b_end - b;
    for (uint16_t i = 0; same && i < a_end - a; ++i) same = was[a + i] == StateText[b + i];
    Print(same ? "same " : "changed ");
    Write(was + a, static_cast<uint16_t>(a_end - a));
    if (!same) {
      changed = 1;
      Print(" -> ");
      Write(StateText + b, static_cast<uint16_t>(b_end - b));
    }
    Print("\r\n");
    a = static_cast<uint16_t>(a_end + 2);
    b = static_cast<uint16_t>(b_end + 2);
  }
  return changed;
}

uint32_t Number(const ShortText& text) {
  uint32_t value = 0;
  for (uint8_t i = 0; i < text.length && text.bytes[i] >= '0' && text.bytes[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint32_t>(text.bytes[i] - '0');
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  ConsoleStart();
  ShortText first, second;
  DosArgument(1, &first);
  DosArgument(2, &second);
  TextUpcase(&first);
  if (TextEquals(&first, "/CALLS") && second.length > 0) DosExit(Calls(second.bytes));
  if (TextEquals(&first, "/LEAVE") && second.length > 0) DosExit(Leave(second.bytes));
  if (TextEquals(&first, "/GUARD")) DosExit(Guard());
  if (TextEquals(&first, "/SAVE")) DosExit(SaveState());
  if (TextEquals(&first, "/SAME")) DosExit(SameState());
  if (first.length == 0 || first.bytes[0] == '/') {
    Print(
        "usage: FMTEST file.cmf [seconds] | /CALLS file.cmf | /LEAVE file.cmf | /GUARD | /SAVE | "
        "/SAME\r\n");
    DosExit(kNoDriver);
  }
  DosExit(Play(first.bytes, Number(second)));
}
