// The command line's rule: the job word, its number, the node switch left
// to the node rule.
#include "korvcfg/tool_command.h"

#include "platform/short_text.h"

namespace {

// Only the typed side is folded, so word must be given in capitals. Both strings have to end
// together: "sho" and "shows" both fail against "SHOW".
bool SameWord(const char* typed, const char* word) {
  while (*typed != '\0' && *word != '\0') {
    if (UpcaseChar(*typed) != *word) return false;
    ++typed;
    ++word;
  }
  return *typed == '\0' && *word == '\0';
}

// Only the first two characters count, so "-n2" matches as well as "-N". An empty argument fails
// the first test before its second character is read.
bool IsNodeSwitch(const char* argument) {
  return argument[0] == '-' && UpcaseChar(argument[1]) == 'N';
}

}  // namespace

// Writes *seconds only on success. Leading zeros pass, so "007" gives 7.
bool PageLengthFromText(const char* text, uint8_t* seconds) {
  uint16_t value = 0;
  if (*text == '\0') return false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = static_cast<uint16_t>(value * 10 + (*c - '0'));
    // Testing after every digit keeps value at 2559 or less, so a long number cannot wrap 16 bits:
    // "256" goes 2, 25, 256 and is refused.
    if (value > 255) return false;
  }
  *seconds = static_cast<uint8_t>(value);
  return true;
}

ToolCommand ParseToolCommand(const char* const* words, int count) {
  const char* kept[3];
  int kept_count = 0;
  for (int i = 0; i < count; ++i) {
    if (IsNodeSwitch(words[i])) continue;
    if (kept_count == 3) return ToolCommand{ToolJob::kUsageError, 0};
    kept[kept_count++] = words[i];
  }
  if (kept_count == 0) return ToolCommand{ToolJob::kShow, 0};
  const char* job = kept[0];
  if (SameWord(job, "/?") || SameWord(job, "-?") || SameWord(job, "-H") ||
      SameWord(job, "--HELP") || SameWord(job, "HELP")) {
    return ToolCommand{kept_count == 1 ? ToolJob::kHelp : ToolJob::kUsageError, 0};
  }
  if (SameWord(job, "SHOW")) {
    return ToolCommand{kept_count == 1 ? ToolJob::kShow : ToolJob::kUsageError, 0};
  }
  uint8_t seconds = kCreatedPageLengthSeconds;
  if (SameWord(job, "TIME")) {
    if (kept_count != 2 || !PageLengthFromText(kept[1], &seconds)) {
      return ToolCommand{ToolJob::kUsageError, 0};
    }
    return ToolCommand{ToolJob::kSetTime, seconds};
  }
  if (SameWord(job, "CREATE")) {
    // With CREATE alone the number is never parsed and seconds keeps its default of 30.
    if (kept_count == 3 || (kept_count == 2 && !PageLengthFromText(kept[1], &seconds))) {
      return ToolCommand{ToolJob::kUsageError, 0};
    }
    return ToolCommand{ToolJob::kCreate, seconds};
  }
  return ToolCommand{ToolJob::kUsageError, 0};
}
