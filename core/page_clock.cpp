// The page time and the sysop's keys: the deadline rule with its "0 = no
// limit" and the one table of answer keys.
#include "core/page_clock.h"

#include "core/bbs_config.h"
#include "core/outcome.h"
#include "platform/console.h"
#include "platform/short_text.h"

namespace {

struct SysopKey {
  char key;  // upper case
  uint8_t errorlevel;
};

const SysopKey kSysopKeys[] = {
    {'A', kErrorlevelAbort},
    {'C', kErrorlevelChat},
    {'S', kErrorlevelStopPages},
};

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

uint8_t SysopKeyErrorlevel(uint8_t key) {
  for (const SysopKey& answer : kSysopKeys) {
    if (static_cast<uint8_t>(answer.key) == key) return answer.errorlevel;
  }
  return kNoSysopAnswer;
}

uint8_t TakeSysopKey() {
  if (!ConsoleKeyWaiting()) return kNoSysopAnswer;
  const uint8_t key = static_cast<uint8_t>(UpcaseChar(static_cast<char>(ConsoleReadKey())));
  if (key == kExtendedKeyLead) {
    ConsoleReadKey();  // the scan code of an extended key, dropped whatever it is
    return kNoSysopAnswer;
  }
  return SysopKeyErrorlevel(key);
}

void ResetPageClock() {
  PageDeadline = TickDeadline{0, 0};
}
