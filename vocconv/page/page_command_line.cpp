// The DOS converter's command line; see page_command_line.h.
#include "vocconv/page/page_command_line.h"

#include "vocconv/page/page_format.h"

// Reads the words after the program's name into a PageRequest in one pass from left to right, and
// holds the usage text both converters print. A word is a file name, an option, or the value of
// the option before it. Long names are reduced to their letter first, so both spellings share one
// path through the flag and value checks. The pass ends at the first help word or error, so the
// request is complete only when kPageCommandConvert comes back. Callers print the usage lines
// straight after "Usage: " and their name, up to the closing nullptr.
const char* const kPageUsageLines[] = {
    " [options] INPUT OUTPUT",
    "Makes a WAV file (PCM, 8 or 16 bits, mono or stereo; on Linux also FLAC,",
    "AIFF, Ogg and the other files libsndfile reads) or any VOC file a VOC page",
    "sound that the player plays whole: blocks of at most 32,768 bytes.",
    "",
    "  -r, --rate HZ       output rate, 4000 to 48000 (default: the input's,",
    "                      at most 22050)",
    "  -b, --bits 8|16     sample width (default 8)",
    "  -c, --channels 1|2  mono or stereo (default 1)",
    "  -f, --force         replace OUTPUT if it exists",
    "  -q, --quiet         no progress line and no summary",
    "  -h, --help          this text",
    "",
    "Errorlevel (exit status): 0 converted, 1 the conversion failed, 2 a wrong",
    "command line.",
    nullptr,
};

namespace {

// Takes decimal digits only, with both bounds included; a sign, a space or an empty text fails.
// *value is written only on success.
bool ParseNumber(const char* text, uint32_t low, uint32_t high, uint32_t* value) {
  if (text == nullptr || *text == '\0') return false;
  uint32_t number = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return false;
    number = number * 10 + static_cast<uint32_t>(*at - '0');
    // Tested after each digit, so the number cannot wrap however long the text is: with high at
    // 48000 the largest value reached is 480009.
    if (number > high) return false;
  }
  if (number < low) return false;
  *value = number;
  return true;
}

// Compares whole words without regard to case; a mere prefix does not match.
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

// The letter is a string so that it can stand in for the text of a short option.
struct LongOption {
  const char* name;
  const char* letter;
};

const LongOption kLongOptions[] = {
    {"force", "f"}, {"quiet", "q"}, {"rate", "r"}, {"bits", "b"}, {"channels", "c"},
};

// The long option text names ("rate", "rate=8000"), or nullptr; *value
// is what follows an "=".
const LongOption* FindLongOption(const char* text, const char** value) {
  for (const LongOption& option : kLongOptions) {
    const char* at = text;
    const char* name = option.name;
    while (*name != '\0' && UpcaseChar(*at) == UpcaseChar(*name)) {
      ++at;
      ++name;
    }
    // The whole name must be there: "rat" is not taken for "rate".
    if (*name != '\0') continue;
    if (*at == '\0') return &option;
    // The flags take no value, so "--force=1" matches nothing and is reported as unknown.
    if (*at == '=' && option.letter[0] != 'f' && option.letter[0] != 'q') {
      *value = at + 1;
      return &option;
    }
  }
  return nullptr;
}

// "f", "q", "fq": flags only, each taken.
bool FlagsOnly(const char* name) {
  if (*name == '\0') return false;
  for (const char* at = name; *at != '\0'; ++at) {
    if (UpcaseChar(*at) != 'F' && UpcaseChar(*at) != 'Q') return false;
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
                                 ShortText* error, PageOptionForms forms) {
  *request = PageRequest{};
  request->bits = 8;
  request->channels = 1;
  TextClear(error);
  const char* files[2] = {nullptr, nullptr};
  int file_count = 0;
  bool options_ended = false;
  for (int n = 0; n < count; ++n) {
    const char* word = words[n];
    if (!options_ended && SameWord(word, "--")) {
      options_ended = true;
      continue;
    }
    // A lone "-" counts as a file name, and so does every word after "--".
    const bool option = !options_ended && ((word[0] == '-' && word[1] != '\0') ||
                                           (forms == kPageSlashOptions && SlashOption(word)));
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
    const char* joined = nullptr;  // the value of --name=value
    if (word[1] == '-') {
      const LongOption* long_option = FindLongOption(word + 2, &joined);
      if (long_option == nullptr) {
        Quote(error, "unknown option ", word, "");
        return kPageCommandUsageError;
      }
      name = long_option->letter;
    }
    // A mixed group such as "-fr" fails here and is then refused by its first letter.
    if (FlagsOnly(name)) {
      for (const char* flag = name; *flag != '\0'; ++flag) {
        (UpcaseChar(*flag) == 'F' ? request->force : request->quiet) = true;
      }
      continue;
    }
    const char letter = UpcaseChar(name[0]);
    if (letter != 'R' && letter != 'B' && letter != 'C') {
      Quote(error, "unknown option ", word, "");
      return kPageCommandUsageError;
    }
    // The value comes from after the "=", else from the rest of the word ("-r11025" gives
    // "11025"), else from the next word.
    const char* value = joined != nullptr ? joined : name[1] != '\0' ? name + 1 : nullptr;
    if (value == nullptr) {
      if (n + 1 == count) {
        Quote(error, "option ", word, " needs a value");
        return kPageCommandUsageError;
      }
      // The next word is used up whatever it looks like: "-r -h" reports a bad rate '-h' and shows
      // no help.
      value = words[++n];
    }
    if (letter == 'R' && !ParseNumber(value, kMinPageRateHz, kMaxPageRateHz, &request->rate_hz)) {
      Quote(error, "bad rate '", value, "' (4000 to 48000 Hz)");
      return kPageCommandUsageError;
    }
    // The range alone would let 9 to 15 through, so 12 passes ParseNumber and is refused by the
    // second test.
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
  // Counted after the loop because options may also follow the file names.
  if (file_count < 2) {
    TextAssign(error, "an input and an output file are needed");
    return kPageCommandUsageError;
  }
  request->input_name = files[0];
  request->output_name = files[1];
  return kPageCommandConvert;
}
