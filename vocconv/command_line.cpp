// Parsing of the converter's command line; see command_line.h.
#include "vocconv/command_line.h"

#include <getopt.h>
#include <stdlib.h>

#include "vocconv/voc_page_writer.h"

namespace vocconv {
namespace {

// Turns the argument words into a ParsedCommandLine using getopt_long. Each long name maps to its
// short letter, so both forms share one case in the switch. Options are stored as they are
// scanned, and the first bad one ends the parse with its message. What is left after the options
// must be exactly two file names.
const option kLongOptions[] = {
    {"rate", required_argument, nullptr, 'r'},
    {"bits", required_argument, nullptr, 'b'},
    {"channels", required_argument, nullptr, 'c'},
    {"force", no_argument, nullptr, 'f'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number from low to high, or false.
bool ParseNumber(const char* text, uint32_t low, uint32_t high, uint32_t* value) {
  // strtoul would skip leading spaces and accept a sign, so "-1" would wrap to a huge number.
  // Requiring a digit first also turns away an empty string.
  if (text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  unsigned long number = strtoul(text, &end, 10);
  // "22050x" stops at the x and fails. A number too large for strtoul comes back as ULONG_MAX,
  // which is above high. *value is left alone on failure.
  if (*end != '\0' || number < low || number > high) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char* const argv[]) {
  ParsedCommandLine parsed;
  ConversionRequest& request = parsed.request;
  optind = 0;  // a fresh scan each call
  opterr = 0;  // the messages below are the converter's own
  for (;;) {
    int option_index = 0;
    // The leading colon makes a missing value come back as ':' instead of '?', so it gets its own
    // message.
    int letter = getopt_long(argc, argv, ":r:b:c:fqh", kLongOptions, &option_index);
    if (letter == -1) break;
    switch (letter) {
      case 'r':
        if (!ParseNumber(optarg, kMinPageRateHz, kMaxPageRateHz, &request.rate_hz)) {
          parsed.error = std::string("bad rate '") + optarg + "' (4000 to 48000 Hz)";
          return parsed;
        }
        break;
      case 'b':
        // The range alone would let 9 to 15 through: 12 passes ParseNumber and is refused by the
        // second test.
        if (!ParseNumber(optarg, 8, 16, &request.bits) ||
            (request.bits != 8 && request.bits != 16)) {
          parsed.error = std::string("bad sample width '") + optarg + "' (8 or 16 bits)";
          return parsed;
        }
        break;
      case 'c':
        if (!ParseNumber(optarg, 1, 2, &request.channels)) {
          parsed.error = std::string("bad channel count '") + optarg + "' (1 or 2)";
          return parsed;
        }
        break;
      case 'f':
        request.force = true;
        break;
      case 'q':
        request.quiet = true;
        break;
      case 'h':
        parsed.action = CommandLineAction::kHelp;
        return parsed;
      case ':':
        parsed.error = std::string("option ") + argv[optind - 1] + " needs a value";
        return parsed;
      default:
        // For an unknown short option optopt holds its letter, needed because in "-fx" the word
        // alone doesn't say which letter failed. For an unknown long one it is 0, and the whole
        // word is quoted.
        parsed.error = optopt != 0 ? std::string("unknown option -") + static_cast<char>(optopt)
                                   : std::string("unknown option ") + argv[optind - 1];
        return parsed;
    }
  }
  int operands = argc - optind;
  if (operands != 2) {
    parsed.error = operands < 2 ? "an input and an output file are needed"
                                : std::string("too many files: ") + argv[optind + 2];
    return parsed;
  }
  request.input_path = argv[optind];
  request.output_path = argv[optind + 1];
  // The action starts as kUsageError, so the error returns above set only the message.
  parsed.action = CommandLineAction::kConvert;
  return parsed;
}

const char* UsageText() {
  return "Usage: korvconv [options] INPUT OUTPUT\n"
         "Converts a sound (WAV, or any VOC file) into a VOC page sound that korvplay\n"
         "plays whole: one sound block and continuation blocks of at most 32,768 bytes.\n"
         "\n"
         "  -r, --rate HZ       output rate, 4000 to 48000 (default: the input's rate)\n"
         "  -b, --bits 8|16     sample width (default 8, unsigned)\n"
         "  -c, --channels 1|2  mono or stereo (default 1)\n"
         "  -f, --force         replace OUTPUT if it exists\n"
         "  -q, --quiet         no progress line and no summary\n"
         "  -h, --help          this text\n"
         "\n"
         "Exit status: 0 converted, 1 the conversion failed, 2 a bad command line.\n";
}

}  // namespace vocconv
