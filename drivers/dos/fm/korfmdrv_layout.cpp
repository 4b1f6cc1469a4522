// Not linked anywhere: the build compiles this file to assembly text only,
// in which each constant below stands as a nasm line "%define name value",
// and keeps those lines as korfmdrv_layout.inc (kor_nasm_defines), the
// include from which korfmdrv.asm takes its layout and function numbers.
#include "drivers/dos/fm/korfmdrv_layout.h"

#define KOR_EXPORT(name) asm volatile(".ascii \"%%define " #name " %c0\\n\"" : : "i"(name))

void ExportKorfmdrvLayout() {
  using namespace korfmdrv;
  using namespace fm_driver;
  KOR_EXPORT(kSignatureAt);
  KOR_EXPORT(kSignatureBytes);
  KOR_EXPORT(kNameAt);
  KOR_EXPORT(kNameBytes);
  KOR_EXPORT(kLayoutVersionAt);
  KOR_EXPORT(kServedVectorAt);
  KOR_EXPORT(kFunctionEntryAt);
  KOR_EXPORT(kTimerEntryAt);
  KOR_EXPORT(kOldVectorAt);
  KOR_EXPORT(kOldTimerAt);
  KOR_EXPORT(kTicksMeasuredAt);
  KOR_EXPORT(kClocksTotalAt);
  KOR_EXPORT(kClocksMostAt);
  KOR_EXPORT(kBlockAt);
  KOR_EXPORT(kStackBottomAt);
  KOR_EXPORT(kStackTopAt);
  KOR_EXPORT(kDosEntryAt);
  KOR_EXPORT(kExitEntryAt);
  KOR_EXPORT(kResidentEntryAt);
  KOR_EXPORT(kOldDosAt);
  KOR_EXPORT(kOldExitAt);
  KOR_EXPORT(kOldResidentAt);
  KOR_EXPORT(kLayoutEnd);
  KOR_EXPORT(kLayoutVersion);
  KOR_EXPORT(kStackPaint);
  KOR_EXPORT(kKeptPspBytes);
  KOR_EXPORT(kPspBytes);
  KOR_EXPORT(kFirstVector);
  KOR_EXPORT(kLastVector);
  KOR_EXPORT(kReset);
}
