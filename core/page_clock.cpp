// The page time and the sysop's keys: the deadline rule with its "0 = no
// limit" and the one table of answer keys (a key with an errorlevel of its
// own adds it in core/outcome.h).
#include "core/page_clock.h"

#include "core/bbs_config.h"
#include "core/outcome.h"
#include "platform/console.h"
#include "platform/short_text.h"

namespace {

// One row a key; kSysopKeysPrompt names them all.
// clang-format off
const SysopKey kSysopKeys[] = {
  // key  errorlevel            korvplay's closing line                         korcplay's closing line
    {'A', kErrorlevelAbort,     "Abort Page : Exiting at Errorlevel 1",         "Abort Page : Exiting at Errorlevel 1"},
    {'C', kErrorlevelChat,      "Chat Request : Exiting at Errorlevel 3",       "Chat Request : Exiting at Errorlevel 3"},
    {'S', kErrorlevelStopPages, "Stop No More Pages : Exiting at Errorlevel 2", "Sysop No More Pages : Exiting at Errorlevel 2"},
};
// clang-format on

const uint8_t kExtendedKeyLead = 0;

}  // namespace

TickDeadline PageDeadline = {0, 0};

void StartPageClock() {
  StartDeadline(&PageDeadline, PageLength());
}

bool PageTimeOver() {
  return PageLength() != 0 && DeadlinePassed(PageDeadline);
}

bool PageTimeOverAt(uint8_t page_length_s, TickDeadline deadline, int32_t now_ticks) {
  return page_length_s != 0 && DeadlinePassedAt(deadline, now_ticks);
}

const SysopKey* SysopKeyFor(uint8_t key) {
  for (const SysopKey& answer : kSysopKeys) {
    if (static_cast<uint8_t>(answer.key) == key) return &answer;
  }
  return nullptr;
}

const SysopKey* TakeSysopKey() {
  if (!ConsoleKeyWaiting()) return nullptr;
  const uint8_t key = static_cast<uint8_t>(UpcaseChar(static_cast<char>(ConsoleReadKey())));
  if (key == kExtendedKeyLead) {
    ConsoleReadKey();  // the scan code of an extended key, dropped whatever it is
    return nullptr;
  }
  return SysopKeyFor(key);
}

void ResetPageClock() {
  PageDeadline = TickDeadline{0, 0};
}
