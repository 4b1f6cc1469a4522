// The converter's lines; see page_lines.h.
#include "vocconv/page/page_lines.h"

// Lays out the converter's messages and its closing summary as text. PageWriteMessage repeatedly
// asks this function how much fits, writes that much, skips the spaces at the break and indents
// the next line. The loop here includes the position just past room, so a word that exactly fills
// the line is kept whole.
uint16_t PageLineBreak(const char* text, uint16_t room) {
  uint16_t last_space = 0;
  for (uint16_t n = 0; n <= room; ++n) {
    if (text[n] == '\0') return n;
    if (text[n] == ' ' && n > 0) last_space = n;
  }
  return last_space > 0 ? last_space : room;
}

namespace {

uint16_t LengthOf(const char* text) {
  uint16_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

}  // namespace

void PageWriteMessage(const char* program, const char* message, const char* end_of_line,
                      void (*write)(const char* text, uint16_t count)) {
  const uint16_t indent = static_cast<uint16_t>(LengthOf(program) + 2);
  write(program, LengthOf(program));
  write(": ", 2);
  const char* rest = message;
  for (;;) {
    // For "korvconv" the indent is 10, which leaves 69 columns. The program's name must be short
    // enough to leave some room, or the loop would not advance.
    const uint16_t count = PageLineBreak(rest, kPageLineColumns - indent);
    write(rest, count);
    write(end_of_line, LengthOf(end_of_line));
    rest += count;
    while (*rest == ' ') ++rest;
    if (*rest == '\0') return;
    for (uint16_t n = 0; n < indent; ++n) write(" ", 1);
  }
}

void PageSummary(const char* output_name, const PageReport& report, ShortText* line) {
  const uint32_t rate_hz = report.plan.rate_hz;
  uint32_t seconds = report.frames / rate_hz;
  // Only the part second is multiplied by 100, which keeps the product small. For 54,348 frames at
  // 21,739 Hz, 10,870 remain after 2 seconds and give 50, so 2.50 s.
  uint32_t hundredths = ((report.frames % rate_hz) * 100 + rate_hz / 2) / rate_hz;
  // Rounding can reach a full second: 21,738 frames at 21,739 Hz give 100, which would not fit in
  // two digits.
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
