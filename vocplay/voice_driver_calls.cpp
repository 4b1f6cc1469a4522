// The calls into the loaded voice driver and the card options.
//
// Every operation is one far call to VoiceDriverEntry: BX the function
// number, AX the word argument, ES:DI an address argument, the answer in AX.
// The driver keeps the card options (IRQ, base I/O port) it is given; the
// player keeps neither. Order at start-up: the options before VoiceInit, the
// status word and the speaker only after VoiceInit has answered 0.
#include "vocplay/voice_driver_calls.h"

#include "core/outcome.h"
#include "core/text_number.h"
#include "platform/dos_services.h"
#include "platform/driver_call.h"
#include "platform/far_access.h"
#include "platform/short_text.h"

namespace {

enum : int32_t { kCardOptionLowest = 1, kCardOptionHighest = 32767 };
enum : int { kIrqArgument = 2, kBaseIoArgument = 3 };

uint16_t CallVoiceDriver(uint16_t function, uint16_t word_argument) {
  DriverCallRecord registers = {};
  registers.bx = function;
  registers.ax = word_argument;
  FarCallDriver(VoiceDriverEntry, &registers);
  return registers.ax;
}

void CallVoiceDriverWithAddress(uint16_t function, FarAddress address) {
  DriverCallRecord registers = {};
  registers.bx = function;
  registers.es = address.segment;
  registers.di = address.offset;
  FarCallDriver(VoiceDriverEntry, &registers);
}

// One card option: the confirmation line and the driver call for a good
// value, the warning line for a bad one.
void ApplyCardOption(int argument_index, const char* good_line, const char* bad_line,
                     void (*apply)(uint16_t)) {
  ShortText argument;
  DosArgument(argument_index, &argument);
  uint16_t value = 0;
  if (!CardOptionValue(argument.bytes, &value)) {
    PrintMarkedLine(bad_line);
    return;
  }
  apply(value);
  ShortText line;
  TextAssign(&line, good_line);
  TextAppendNumber(&line, value);
  PrintMarkedLine(line.bytes);
}

}  // namespace

FarAddress VoiceDriverEntry = {0, 0};
uint16_t VoiceStatus = 0;
bool VoiceDriverReady = false;
bool VoiceOutputStarted = false;

void VoiceSetBaseIo(uint16_t port) {
  CallVoiceDriver(voice_driver::kSetBaseIo, port);
}

void VoiceSetIrq(uint16_t irq) {
  CallVoiceDriver(voice_driver::kSetIrq, irq);
}

uint16_t VoiceInit() {
  return CallVoiceDriver(voice_driver::kInit, 0);
}

void VoiceSpeaker(uint16_t on) {
  CallVoiceDriver(voice_driver::kSpeaker, on);
}

void VoiceSetStatusWord(uint16_t* status_word) {
  CallVoiceDriverWithAddress(voice_driver::kSetStatusWord,
                             FarAddressOf(status_word, sizeof(*status_word)));
}

void VoiceOutput(FarAddress chain) {
  VoiceOutputStarted = true;
  CallVoiceDriverWithAddress(voice_driver::kOutput, chain);
}

void VoiceTerminate() {
  CallVoiceDriver(voice_driver::kTerminate, 0);
}

void StopVoiceDriver() {
  VoiceTerminate();
}

bool CardOptionValue(const char* text, uint16_t* value) {
  int32_t number = 0;
  if (!TextToNumber(text, &number)) return false;
  if (number < kCardOptionLowest || number > kCardOptionHighest) return false;
  *value = static_cast<uint16_t>(number);
  return true;
}

void ApplyCardOptions() {
  int count = DosArgumentCount();
  if (count >= kIrqArgument) {
    ApplyCardOption(kIrqArgument, "Sound Blaster IRQ=", "Bad Sound Blaster IRQ", VoiceSetIrq);
  }
  if (count >= kBaseIoArgument) {
    ApplyCardOption(kBaseIoArgument, "Sound Blaster HEX=", "Bad Sound Blaster HEX", VoiceSetBaseIo);
  }
}

void ResetVoiceDriverCalls() {
  VoiceDriverEntry = FarAddress{0, 0};
  VoiceStatus = 0;
  VoiceDriverReady = false;
  VoiceOutputStarted = false;
}
