// The console on DOS: the BIOS text screen and keyboard, the break check.
//
// Output goes, until the start-up switches to the BIOS, through DOS to
// standard output; after it, one character at a time through INT 10h
// (write character and attribute at the cursor, move the cursor, scroll
// the window up at the bottom), so each line stands on the screen in the
// current attribute whatever DOS's output is redirected to. Keys come from
// INT 16h: the key-waiting test peeks (function 01h), the read takes the
// key (function 00h) and hands an extended key over as 0 and then its scan
// code.
//
// The break check: Ctrl-Break (the BIOS calls INT 1Bh and queues the word
// 0000h), Ctrl-C (the byte 3) and a Ctrl-C that DOS saw itself (INT 23h)
// are noted by the handlers of real_mode.asm and acted on at the next
// console call, in every slice of a DosDelayMs wait, and when the check is
// switched (a break noted while it was on still counts). With the check
// on, the console shows "^C", ends the line, runs the break action and
// ends the process with errorlevel 255; with it off, Ctrl-C is the key 3
// and Ctrl-Break the extended key 0, 0.
#include "platform/console.h"

#include "platform/dos/dos_platform.h"
#include "platform/dos/real_mode.h"
#include "platform/dos_services.h"

namespace {

enum : uint8_t {
  kBreakByte = 3,
  kModeColour80 = 3,
  kModeMono80 = 7,
  kStartAttribute = 7,
  kNotEightyByTwentyFive = 0xFF,
};

struct ConsoleState {
  uint8_t recorded_mode = kModeColour80;
  bool bios_output = false;
  uint8_t attribute = kStartAttribute;
  bool snow_check = false;
  bool break_check = true;
  void (*break_action)() = nullptr;
  int16_t pending_scan = -1;  // the second half of an extended key
};
ConsoleState Console;

DriverCallRecord Video(uint16_t ax) {
  DriverCallRecord r = {};
  r.ax = ax;
  return r;
}

void CallVideo(DriverCallRecord* r) {
  kor_call_interrupt(0x10, r);
}

uint8_t BiosDataByte(uint16_t offset) {
  uint8_t value;
  asm volatile(
      "pushw %%es\n\tmovw $0x40, %%ax\n\tmovw %%ax, %%es\n\tmovb %%es:(%k1), %0\n\tpopw %%es"
      : "=q"(value)
      : "r"(static_cast<uint32_t>(offset))
      : "eax");
  return value;
}

uint8_t CurrentMode() {
  DriverCallRecord r = Video(0x0F00);
  CallVideo(&r);
  return static_cast<uint8_t>(r.ax & 0x7F);
}

// Rows on the screen: the EGA and later BIOS keeps rows - 1 at 0040:0084;
// before them it is 0 and the screen has 25.
uint8_t ScreenRows() {
  const uint8_t rows = static_cast<uint8_t>(BiosDataByte(0x84) + 1);
  return rows < 2 ? 25 : rows;
}

void ScrollUp(uint8_t rows, uint8_t columns) {
  DriverCallRecord r = Video(0x0601);
  r.bx = static_cast<uint16_t>(Console.attribute << 8);
  r.cx = 0;
  r.dx = static_cast<uint16_t>(((rows - 1) << 8) | (columns - 1));
  CallVideo(&r);
}

void BiosPut(uint8_t c) {
  DriverCallRecord where = Video(0x0300);
  where.bx = static_cast<uint16_t>(BiosDataByte(0x62) << 8);
  CallVideo(&where);
  uint8_t row = static_cast<uint8_t>(where.dx >> 8);
  uint8_t column = static_cast<uint8_t>(where.dx);
  const uint8_t rows = ScreenRows();
  const uint8_t columns = BiosDataByte(0x4A);
  switch (c) {
    case '\r':
      column = 0;
      break;
    case '\n':
      ++row;
      break;
    case '\b':
      if (column > 0) --column;
      break;
    case 7: {
      DriverCallRecord bell = Video(0x0E07);
      CallVideo(&bell);
      return;
    }
    default: {
      DriverCallRecord put = Video(static_cast<uint16_t>(0x0900 | c));
      put.bx = static_cast<uint16_t>((BiosDataByte(0x62) << 8) | Console.attribute);
      put.cx = 1;
      CallVideo(&put);
      if (++column >= columns) {
        column = 0;
        ++row;
      }
    }
  }
  if (row >= rows) {
    ScrollUp(rows, columns);
    row = static_cast<uint8_t>(rows - 1);
  }
  DriverCallRecord move = Video(0x0200);
  move.bx = where.bx;
  move.dx = static_cast<uint16_t>((row << 8) | column);
  CallVideo(&move);
}

bool DosWrite(const char* bytes, uint16_t count) {
  DriverCallRecord r = DosRegisters(0x4000);
  r.bx = 1;
  r.cx = count;
  r.dx = NearOffset(bytes);
  return DosCall(&r) == kDosOk && r.ax == count;
}

bool Put(const char* bytes, uint16_t count) {
  if (!Console.bios_output) return DosWrite(bytes, count);
  for (uint16_t i = 0; i < count; ++i) BiosPut(static_cast<uint8_t>(bytes[i]));
  return true;
}

[[noreturn]] void BreakEnd(bool shown_by_dos) {
  if (shown_by_dos) {
    Put("\r\n", 2);
  } else {
    Put("^C\r\n", 4);
  }
  if (Console.break_action != nullptr) Console.break_action();
  DosExit(255);
}

// Acts on a noted Ctrl-Break or DOS Ctrl-C: the end with the check on,
// forgotten with it off.
void CheckNotedBreak() {
  const uint8_t noted = kor_take_break();
  if (noted != 0 && Console.break_check) BreakEnd(noted == 2);
}

// The key word INT 16h would give next, or -1 when none waits.
int32_t PeekKey() {
  DriverCallRecord r = {};
  r.ax = 0x0100;
  kor_call_interrupt(0x16, &r);
  return (r.flags & kFlagZero) != 0 ? -1 : r.ax;
}

uint16_t TakeKey() {
  DriverCallRecord r = {};
  r.ax = 0x0000;
  kor_call_interrupt(0x16, &r);
  return r.ax;
}

bool IsBreakKey(uint16_t word) {
  return word == 0x0000 || (word & 0xFF) == kBreakByte;
}

}  // namespace

void ConsoleStart() {
  Console = ConsoleState{};
  kor_take_break();
  uint8_t mode = CurrentMode();
  if (mode > kModeColour80 && mode != kModeMono80) {
    DriverCallRecord r = Video(kModeColour80);
    CallVideo(&r);
    mode = kModeColour80;
  }
  Console.recorded_mode = ScreenRows() > 25 ? static_cast<uint8_t>(kNotEightyByTwentyFive) : mode;
}

bool ConsoleWrite(const char* bytes, uint16_t count) {
  CheckNotedBreak();
  return Put(bytes, count);
}

uint8_t ConsoleRecordedVideoMode() {
  return Console.recorded_mode;
}

void ConsoleSetVideoMode(uint8_t bios_mode) {
  DriverCallRecord r = Video(bios_mode);
  CallVideo(&r);
}

void ConsoleUseBiosOutput(bool on) {
  Console.bios_output = on;
}

void ConsoleSetTextAttribute(uint8_t attribute) {
  Console.attribute = attribute;
}

// Output never writes into video memory directly, so there is no retrace
// to wait for; the setting is kept.
void ConsoleSetSnowCheck(bool on) {
  Console.snow_check = on;
}

bool ConsoleKeyWaiting() {
  CheckNotedBreak();
  if (Console.pending_scan >= 0) return true;
  const int32_t word = PeekKey();
  if (word < 0) {
    asm volatile("hlt");  // until the next interrupt: the timer, a key, the card
    return false;
  }
  if (Console.break_check && IsBreakKey(static_cast<uint16_t>(word))) {
    TakeKey();
    BreakEnd(false);
  }
  return true;
}

uint8_t ConsoleReadKey() {
  if (Console.pending_scan >= 0) {
    const uint8_t scan = static_cast<uint8_t>(Console.pending_scan);
    Console.pending_scan = -1;
    return scan;
  }
  CheckNotedBreak();
  const uint16_t word = TakeKey();
  if (Console.break_check && IsBreakKey(word)) BreakEnd(false);
  kor_take_break();  // the Ctrl-Break behind the word 0000h, check off
  uint8_t ascii = static_cast<uint8_t>(word);
  // Extended keys: ASCII 0, and E0h with a scan code on enhanced keyboards.
  if (ascii == 0 || (ascii == 0xE0 && (word >> 8) != 0)) {
    Console.pending_scan = static_cast<int16_t>(word >> 8);
    return 0;
  }
  return ascii;
}

// A break noted while the check was on still ends the program when the
// check goes off: it came before the switch.
void ConsoleSetBreakCheck(bool on) {
  CheckNotedBreak();
  Console.break_check = on;
}

void ConsoleActOnNotedBreak() {
  CheckNotedBreak();
}

void ConsoleSetBreakAction(void (*action)()) {
  Console.break_action = action;
}
