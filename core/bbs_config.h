// The BBS configuration: the console start-up and the two records read from
// CONSTANT.KOR and the node's CONFIG file. A failure prints two marked lines
// and ends with errorlevel 1 before any banner.
#pragma once

#include <stdint.h>

enum : uint16_t {
  kConfigRecordBytes = 6144,
  kConstantRecordBytes = 512,
  kSnowCheckOffset = 1632,
  kPageLengthOffset = 2892,
};

extern uint8_t ConstantRecord[kConstantRecordBytes];
extern uint8_t FileOpenMode;

// The two bytes of the CONFIG record that LoadBbsConfig keeps. It reads the
// node's record, all 6144 bytes of it, through a small window: a 16-bit
// player that kept the rest would carry 6 KB it never looks at for the
// whole page.
struct ConfigRecordUsed {
  uint8_t snow_check;   // offset kSnowCheckOffset
  uint8_t page_length;  // offset kPageLengthOffset
};
extern ConfigRecordUsed ConfigRecordKept;

inline uint8_t SnowCheck() {
  return ConfigRecordKept.snow_check;
}
// The page time limit in seconds; 0 = none.
inline uint8_t PageLength() {
  return ConfigRecordKept.page_length;
}

void BbsConfigStartup();
void LoadBbsConfig();
// Opens name with FileOpenMode; waits 500 ms and tries again while DOS
// answers access denied, for at most 30 seconds, then the run-time error
// stop with error 5. Any other error: the stop with that error. A break
// during a wait ends the program at once ("^C", 255): the break check is
// on at start-up, and DosDelayMs acts on it.
int16_t OpenWithRetry(const char* name);

// Back to the values at program start (for the tests).
void ResetBbsConfig();
