// The converter's lines; see page_lines.h.
#include "vocconv/page/page_lines.h"

uint16_t PageLineBreak(const char* text, uint16_t room) {
  uint16_t last_space = 0;
  for (uint16_t n = 0; n <= room; ++n) {
    if (text[n] == '\0') return n;
    if (text[n] == ' ' && n > 0) last_space = n;
  }
  return last_space > 0 ? last_space : room;
}

void PageSummary(const char* output_name, const PageReport& report, ShortText* line) {
  const uint32_t rate_hz = report.plan.rate_hz;
  uint32_t seconds = report.frames / rate_hz;
  uint32_t hundredths = ((report.frames % rate_hz) * 100 + rate_hz / 2) / rate_hz;
  if (hundredths == 100) {
    ++seconds;
    hundredths = 0;
  }
  TextAssign(line, output_name);
  TextAppend(line, ": ");
  TextAppendNumber(line, static_cast<int32_t>(seconds));
  TextAppendChar(line, '.');
  TextAppendChar(line, static_cast<char>('0' + hundredths / 10));
  TextAppendChar(line, static_cast<char>('0' + hundredths % 10));
  TextAppend(line, " s, ");
  TextAppendNumber(line, static_cast<int32_t>(report.plan.bits));
  TextAppend(line, report.plan.channels == 1 ? "-bit mono at " : "-bit stereo at ");
  TextAppendNumber(line, static_cast<int32_t>(rate_hz));
  TextAppend(line, " Hz, ");
  TextAppendNumber(line, static_cast<int32_t>(report.blocks));
  TextAppend(line, report.blocks == 1 ? " block" : " blocks");
}
