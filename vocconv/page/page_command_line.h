// The DOS converter's command line:
//
//   KORVCONV [-r HZ] [-b 8|16] [-c 1|2] [-f] [-q] INPUT OUTPUT
//
// the options of the Linux korvconv, each also written with "/" (/F; a
// word with a further separator or a dot is a file name) and
// in either letter case, a value either the next word or joined (-r11025),
// and -h, /? or --help for the usage. Parsing is pure.
#pragma once

#include <stdint.h>

#include "platform/short_text.h"

struct PageRequest {
  const char* input_name;
  const char* output_name;
  uint32_t rate_hz;  // 0: the input's own, held to the rate every card plays
  uint32_t bits;
  uint32_t channels;
  bool force;
  bool quiet;
};

enum PageCommand : uint8_t { kPageCommandConvert, kPageCommandHelp, kPageCommandUsageError };

// words: the arguments, without the program's name. On a usage error the
// line saying what was wrong is in *error.
PageCommand ParsePageCommandLine(int count, const char* const* words, PageRequest* request,
                                 ShortText* error);

// The text shown for the help, lines ending CR LF.
extern const char kPageUsageText[];
