// The console of the in-memory platform: it records every byte written,
// keeps the text-mode state for the tests to read, and types scripted keys.
// With the break check on, the byte 3 ends the program the way the real
// console does: "^C", a line break, the break action, errorlevel 255.
#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_state.h"

namespace {

constexpr uint8_t kBreakKey = 3;
constexpr uint8_t kBreakErrorlevel = 255;

// The break, when the next key is Ctrl-C and the check is on.
void CheckBreak() {
  FakeMachine& fake = Fake();
  if (!fake.break_check || fake.keys.empty() || fake.keys.front() != kBreakKey) return;
  fake.keys.pop_front();
  ConsoleWrite("^C\r\n", 4);
  if (fake.break_action != nullptr) fake.break_action();
  DosExit(kBreakErrorlevel);
}

}  // namespace

void ConsoleStart() {
  Fake().video_mode = Fake().found_video_mode;
  Fake().break_check = true;
}

bool ConsoleWrite(const char* bytes, uint16_t count) {
  FakeMachine& fake = Fake();
  if (fake.console_writes_left == 0) return false;
  if (fake.console_writes_left > 0) --fake.console_writes_left;
  fake.console_output.append(bytes, count);
  return true;
}

uint8_t ConsoleRecordedVideoMode() {
  return Fake().found_video_mode;
}

void ConsoleSetVideoMode(uint8_t bios_mode) {
  Fake().video_mode = bios_mode;
  ++Fake().video_mode_switches;
}

void ConsoleUseBiosOutput(bool on) {
  Fake().bios_output = on;
}
void ConsoleSetTextAttribute(uint8_t attribute) {
  Fake().text_attribute = attribute;
}
void ConsoleSetSnowCheck(bool on) {
  Fake().snow_check = on;
}

bool ConsoleKeyWaiting() {
  CheckBreak();
  return !Fake().keys.empty();
}

uint8_t ConsoleReadKey() {
  CheckBreak();
  if (Fake().keys.empty()) throw FakeKeyboardEmpty{};
  uint8_t key = Fake().keys.front();
  Fake().keys.pop_front();
  return key;
}

void ConsoleSetBreakCheck(bool on) {
  Fake().break_check = on;
}
void ConsoleSetBreakAction(void (*action)()) {
  Fake().break_action = action;
}
