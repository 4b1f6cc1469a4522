// The converter's line breaks; see page_lines.h.
#include "vocconv/page/page_lines.h"

uint16_t PageLineBreak(const char* text, uint16_t room) {
  uint16_t last_space = 0;
  for (uint16_t n = 0; n <= room; ++n) {
    if (text[n] == '\0') return n;
    if (text[n] == ' ' && n > 0) last_space = n;
  }
  return last_space > 0 ? last_space : room;
}
