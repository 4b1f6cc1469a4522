// The tools' lines go out through the players' one line routine
// (core/outcome.h), so a console that fails ends them the same way.
#include "korvcfg/tool_lines.h"

#include "core/outcome.h"

namespace {

ShortText LineBuffer;

}  // namespace

void Line(const char* first, const char* second, const char* third, const char* fourth,
          const char* fifth) {
  TextAssign(&LineBuffer, first);
  TextAppend(&LineBuffer, second);
  TextAppend(&LineBuffer, third);
  TextAppend(&LineBuffer, fourth);
  TextAppend(&LineBuffer, fifth);
  PrintLine(LineBuffer.bytes);
}

const char* Number(uint32_t value, ShortText* text) {
  TextClear(text);
  TextAppendNumber(text, static_cast<int32_t>(value));
  return text->bytes;
}

const char* DosErrorText(uint16_t error, ShortText* text) {
  TextAssign(text, " (DOS error ");
  TextAppendNumber(text, error);
  TextAppend(text, ")");
  return text->bytes;
}
