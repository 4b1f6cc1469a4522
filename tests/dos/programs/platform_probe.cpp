// DOSPLAT.EXE: runs one service of the DOS platform as its arguments say
// and writes what it answered, one "name=value" line per answer, through
// the console. The DOSBox tests compare the lines with what DOS holds.
//
//   DOSPLAT args [words...]      the argument count and each argument
//   DOSPLAT env NAME             a variable's value
//   DOSPLAT cwd                  the current directory
//   DOSPLAT find NAME            find first (mask 3Fh) and the attributes
//   DOSPLAT read NAME            open 40h, read 16 bytes, length, close
//   DOSPLAT alloc PARAGRAPHS     a block, then the largest free block
//   DOSPLAT keys N [off]         N keys read (break check on, or off)
//   DOSPLAT wait MS              the day ticks a wait of MS took
//   DOSPLAT vector N             interrupt vector N (hex)
//   DOSPLAT exit N               errorlevel N
//   DOSPLAT drive                the current drive, by INT 21h both ways
//   DOSPLAT farheap              pieces of the far heap
//   DOSPLAT mode                 the text mode the console found
//   DOSPLAT bios                 the console on the BIOS, then "bios line"
#include "platform/bios_services.h"
#include "platform/console.h"
#include "platform/dos/real_mode.h"
#include "platform/dos_services.h"
#include "platform/driver_call.h"
#include "platform/far_access.h"
#include "platform/far_heap.h"
#include "platform/startup.h"

namespace {

void Write(const char* text) {
  uint16_t n = 0;
  while (text[n] != '\0') ++n;
  ConsoleWrite(text, n);
}

void WriteNumber(uint32_t value, uint32_t base = 10) {
  char digits[12];
  int count = 0;
  do {
    const uint32_t digit = value % base;
    digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    value /= base;
  } while (value != 0);
  char out[13];
  int n = 0;
  while (count > 0) out[n++] = digits[--count];
  out[n] = '\0';
  Write(out);
}

void Answer(const char* name, uint32_t value, uint32_t base = 10) {
  Write(name);
  Write("=");
  WriteNumber(value, base);
  Write("\r\n");
}

void AnswerText(const char* name, const char* value) {
  Write(name);
  Write("=[");
  Write(value);
  Write("]\r\n");
}

uint32_t Number(int index, uint32_t base = 10) {
  ShortText text;
  DosArgument(index, &text);
  uint32_t value = 0;
  for (uint8_t i = 0; i < text.length; ++i) {
    const char c = UpcaseChar(text.bytes[i]);
    value = value * base + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  return value;
}

bool Is(const ShortText& command, const char* name) {
  return TextEquals(&command, name);
}

}  // namespace

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  ConsoleStart();
  ShortText command, name;
  DosArgument(1, &command);
  DosArgument(2, &name);
  if (Is(command, "args")) {
    Answer("count", static_cast<uint32_t>(DosArgumentCount()));
    for (int i = 1; i <= DosArgumentCount(); ++i) {
      ShortText word;
      DosArgument(i, &word);
      AnswerText("arg", word.bytes);
    }
  } else if (Is(command, "env")) {
    ShortText value;
    DosGetEnvironment(name.bytes, &value);
    AnswerText("value", value.bytes);
  } else if (Is(command, "cwd")) {
    ShortText directory;
    DosGetCurrentDirectory(&directory);
    AnswerText("cwd", directory.bytes);
  } else if (Is(command, "find")) {
    uint8_t attributes = 0;
    Answer("find", DosFindFirst(name.bytes, kDosAttrAny));
    const uint16_t error = DosGetFileAttributes(name.bytes, &attributes);
    Answer("attributes_error", error);
    Answer("attributes", attributes, 16);
  } else if (Is(command, "read")) {
    DosHandle handle;
    const uint16_t error = DosOpenFile(name.bytes, kDosOpenReadDenyNone, &handle);
    Answer("open", error);
    if (error == kDosOk) {
      char bytes[17];
      uint16_t got = 0;
      Answer("read", DosReadFile(handle, bytes, 16, &got));
      bytes[got] = '\0';
      Answer("got", got);
      AnswerText("bytes", bytes);
      uint32_t position = 0;
      Answer("seek", DosSeekFile(handle, 0, kDosSeekEnd, &position));
      Answer("length", position);
      Answer("close", DosCloseFile(handle));
      Answer("close_again", DosCloseFile(handle));
    }
  } else if (Is(command, "alloc")) {
    uint16_t segment = 0, largest = 0;
    Answer("alloc", DosAllocateParagraphs(static_cast<uint16_t>(Number(2)), &segment, &largest));
    Answer("segment_nonzero", segment != 0);
    Answer("largest_after_failure", largest);
    Answer("max", DosAllocateParagraphs(0xFFFF, &segment, &largest));
    Answer("largest", largest);
  } else if (Is(command, "keys")) {
    ShortText mode;
    DosArgument(3, &mode);
    ConsoleUseBiosOutput(true);
    if (Is(mode, "off")) ConsoleSetBreakCheck(false);
    Write("Ready\r\n");
    for (uint32_t n = Number(2); n > 0; --n) {
      while (!ConsoleKeyWaiting()) {
      }
      Answer("key", ConsoleReadKey(), 16);
    }
  } else if (Is(command, "wait")) {
    const int32_t start = ReadDayTicks();
    DosDelayMs(static_cast<uint16_t>(Number(2)));
    Answer("ticks", static_cast<uint32_t>(ReadDayTicks() - start));
  } else if (Is(command, "vector")) {
    const FarAddress vector = GetInterruptVector(static_cast<uint8_t>(Number(2, 16)));
    Answer("segment", vector.segment, 16);
    Answer("offset", vector.offset, 16);
  } else if (Is(command, "exit")) {
    DosExit(static_cast<uint8_t>(Number(2)));
  } else if (Is(command, "drive")) {
    DriverCallRecord r = {};
    r.ax = 0x1900;
    CallInterrupt(0x21, &r);
    Answer("interrupt_ax", r.ax, 16);
    Answer("interrupt_carry", r.flags & kFlagCarry);
    DriverCallRecord d = DosRegisters(0x1900);
    Answer("dos_call", DosCall(&d));
    Answer("dos_call_ax", d.ax, 16);
  } else if (Is(command, "farheap")) {
    // The two stream buffers fit, a third does not; a piece given back is
    // found again, and pieces are normalised (offset below 16).
    FarAddress first, second, third, again;
    Answer("first", FarHeapAllocate(32769, &first));
    Answer("second", FarHeapAllocate(32769, &second));
    Answer("third", FarHeapAllocate(32769, &third));
    Answer("third_null", FarIsNull(third));
    Answer("offsets_below_16", first.offset < 16 && second.offset < 16);
    const uint32_t apart = (second.segment - first.segment) * 16u + second.offset - first.offset;
    Answer("apart", apart);
    FarPoke8(FarAdvance(first, 32768), 0x5A);
    FarPoke8(second, 0xA5);
    Answer("last_byte_of_first", FarPeek8(FarAdvance(first, 32768)), 16);
    Answer("first_byte_of_second", FarPeek8(second), 16);
    FarHeapRelease(first, 32769);
    Answer("again", FarHeapAllocate(100, &again));
    Answer("again_is_first", again.segment == first.segment && again.offset == first.offset);
  } else if (Is(command, "mode")) {
    Answer("mode", ConsoleRecordedVideoMode());
  } else if (Is(command, "bios")) {
    ConsoleUseBiosOutput(true);
    ConsoleSetTextAttribute(7);
    Write("bios line\r\n");
  }
  DosExit(0);
}
