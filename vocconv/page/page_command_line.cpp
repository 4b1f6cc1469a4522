// The DOS converter's command line; see page_command_line.h.
#include "vocconv/page/page_command_line.h"

#include "vocconv/page/page_format.h"

// Turns the converter's argument words into a PageRequest in a single pass, touching no file.
// ParsePageCommandLine sets the defaults, sorts each word into an option or a file name, and
// reduces long option names to the single letters that the rest of the loop handles. SlashOption
// settles what a leading slash means, SameWord compares without regard to case, and ParseNumber
// holds values to their ranges. The first mistake ends the pass with a message, so later words are
// not looked at.
const char kPageUsageText[] =
    "Usage: KORVCONV [options] INPUT OUTPUT\r\n"
    "Makes a WAV file (PCM, 8 or 16 bits, mono or stereo) or any VOC file a VOC\r\n"
    "page sound that KORVPLAY plays whole: blocks of at most 32,768 bytes.\r\n"
    "\r\n"
    "  -r HZ      output rate, 4000 to 48000 (default: the input's, at most 22050)\r\n"
    "  -b 8|16    sample width (default 8)\r\n"
    "  -c 1|2     mono or stereo (default 1)\r\n"
    "  -f         replace OUTPUT if it exists\r\n"
    "  -q         no summary line\r\n"
    "  -h         this text\r\n"
    "\r\n"
    "Errorlevel: 0 converted, 1 the conversion failed, 2 a wrong command line.\r\n";

namespace {

// Accepts plain decimal digits only, so a sign or a space fails. *value is written only on
// success.
bool ParseNumber(const char* text, uint32_t low, uint32_t high, uint32_t* value) {
  if (text == nullptr || *text == '\0') return false;
  uint32_t number = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return false;
    number = number * 10 + static_cast<uint32_t>(*at - '0');
    // Testing after each digit keeps number from overflowing: with high at 48000, "99999999999" is
    // refused at its fifth digit.
    if (number > high) return false;
  }
  if (number < low) return false;
  *value = number;
  return true;
}

bool SameWord(const char* word, const char* name) {
  while (*word != '\0' && UpcaseChar(*word) == UpcaseChar(*name)) {
    ++word;
    ++name;
  }
  return *word == '\0' && *name == '\0';
}

// "/F", "/R11025", "/?": a slash, then no further separator or dot, so a
// POSIX path ("/srv/page.wav") stays a file name.
bool SlashOption(const char* word) {
  if (word[0] != '/' || word[1] == '\0') return false;
  for (const char* at = word + 1; *at != '\0'; ++at) {
    if (*at == '/' || *at == '\\' || *at == '.') return false;
  }
  return true;
}

void Quote(ShortText* error, const char* before, const char* word, const char* after) {
  TextAssign(error, before);
  TextAppend(error, word);
  TextAppend(error, after);
}

}  // namespace

PageCommand ParsePageCommandLine(int count, const char* const* words, PageRequest* request,
                                 ShortText* error) {
  *request = PageRequest{};
  request->bits = 8;
  request->channels = 1;
  TextClear(error);
  const char* files[2] = {nullptr, nullptr};
  int file_count = 0;
  // n also moves forward inside the loop, when an option takes the next word as its value.
  for (int n = 0; n < count; ++n) {
    const char* word = words[n];
    const bool option = (word[0] == '-' && word[1] != '\0') || SlashOption(word);
    if (!option) {
      if (file_count == 2) {
        Quote(error, "too many files: ", word, "");
        return kPageCommandUsageError;
      }
      files[file_count++] = word;
      continue;
    }
    const char* name = word + 1;
    if (SameWord(word, "--help") || SameWord(name, "?") || SameWord(name, "h")) {
      return kPageCommandHelp;
    }
    // A long name becomes its bare letter, so its value can only be the next word: "--rate 11025"
    // works, "--rate=11025" is an unknown option.
    if (SameWord(word, "--force")) name = "f";
    if (SameWord(word, "--quiet")) name = "q";
    if (SameWord(word, "--rate")) name = "r";
    if (SameWord(word, "--bits")) name = "b";
    if (SameWord(word, "--channels")) name = "c";
    const char letter = UpcaseChar(name[0]);
    // The letter must stand alone, so "-fq" is not read as two options but falls through to the
    // unknown option message.
    if ((letter == 'F' || letter == 'Q') && name[1] == '\0') {
      (letter == 'F' ? request->force : request->quiet) = true;
      continue;
    }
    if (letter != 'R' && letter != 'B' && letter != 'C') {
      Quote(error, "unknown option ", word, "");
      return kPageCommandUsageError;
    }
    const char* value = name[1] != '\0' ? name + 1 : nullptr;
    if (value == nullptr) {
      if (n + 1 == count) {
        Quote(error, "option ", word, " needs a value");
        return kPageCommandUsageError;
      }
      // The next word is taken whatever it looks like: "-r -f" reports "-f" as a bad rate.
      value = words[++n];
    }
    if (letter == 'R' && !ParseNumber(value, kMinPageRateHz, kMaxPageRateHz, &request->rate_hz)) {
      Quote(error, "bad rate '", value, "' (4000 to 48000 Hz)");
      return kPageCommandUsageError;
    }
    // The range check lets 9 to 15 through, so the two permitted widths are tested again.
    if (letter == 'B' && (!ParseNumber(value, 8, 16, &request->bits) ||
                          (request->bits != 8 && request->bits != 16))) {
      Quote(error, "bad sample width '", value, "' (8 or 16 bits)");
      return kPageCommandUsageError;
    }
    if (letter == 'C' && !ParseNumber(value, 1, 2, &request->channels)) {
      Quote(error, "bad channel count '", value, "' (1 or 2)");
      return kPageCommandUsageError;
    }
  }
  if (file_count < 2) {
    TextAssign(error, "an input and an output file are needed");
    return kPageCommandUsageError;
  }
  // The request keeps the caller's pointers, not copies, so the words must outlive it.
  request->input_name = files[0];
  request->output_name = files[1];
  return kPageCommandConvert;
}
