// The converter's command line:
//
//   korvconv [-r HZ] [-b 8|16] [-c 1|2] [-f] [-q] INPUT OUTPUT
//
// with the long forms --rate, --bits, --channels, --force, --quiet, and
// -h/--help. Parsing is pure: it reads the arguments and says what to do.
#pragma once

#include <stdint.h>

#include <string>

namespace vocconv {

struct ConversionRequest {
  std::string input_path;
  std::string output_path;
  uint32_t rate_hz = 0;  // 0: the input's own rate, held to the page range
  uint32_t bits = 8;
  uint32_t channels = 1;
  bool force = false;
  bool quiet = false;
};

enum class CommandLineAction { kConvert, kHelp, kUsageError };

struct ParsedCommandLine {
  CommandLineAction action = CommandLineAction::kUsageError;
  ConversionRequest request;
  std::string error;  // kUsageError: what was wrong, one line
};

ParsedCommandLine ParseCommandLine(int argc, char* const argv[]);

// The text printed for --help.
const char* UsageText();

}  // namespace vocconv
