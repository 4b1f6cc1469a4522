// One conversion, from input file to page sound: the page core's loop
// (vocconv/page/page_conversion.h) over korvconv's parts, the host's
// output file, inputs and rate converter, with the progress line. On
// failure nothing is left behind: the output name is untouched and the
// temporary file is gone.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "vocconv/page/page_format.h"

namespace vocconv {

// What the command line (vocconv/page/page_command_line.h, the one both
// converters read) asked for, with the host's paths of any length.
struct ConversionRequest {
  std::string input_path;
  std::string output_path;
  uint32_t rate_hz = 0;  // 0: the input's own rate, held to the page range
  uint32_t bits = 8;
  uint32_t channels = 1;
  bool force = false;
  bool quiet = false;
};

struct ConversionReport {
  PagePlan plan;
  uint64_t frames = 0;
  uint64_t blocks = 0;  // sound and continuation blocks
  uint64_t bytes = 0;
  std::string warning;  // from the input's reader, or ""; shown at the start unless quiet
};

// show_progress: draw the progress line (the caller has checked that
// standard error is a terminal). The message of a failure goes to *error,
// without the program's name.
bool ConvertSound(const ConversionRequest& request, bool show_progress, ConversionReport* report,
                  std::string* error);

// Prints "korvconv: " and message on stream in lines of at most 79
// columns, as KORVCONV prints its own (vocconv/page/page_lines.h).
void PrintMessage(FILE* stream, const std::string& message);

}  // namespace vocconv
