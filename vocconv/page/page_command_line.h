// The converter's command line, the one both KORVCONV.EXE and the Linux
// korvconv read:
//
//   korvconv [-r HZ] [-b 8|16] [-c 1|2] [-f] [-q] INPUT OUTPUT
//
// the long forms --rate, --bits, --channels, --force, --quiet, a value
// either the next word or joined (-r11025, --rate=11025), -f and -q
// together (-fq), "--" before files that begin with "-", and -h, /? or
// --help for the usage. On DOS each option is also written with "/" (/F; a
// word with a further separator or a dot is a file name), which a POSIX
// host leaves to file names (/srv); in either letter case. Parsing is
// pure.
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

// Whether a word beginning with "/" may be an option.
enum PageOptionForms : uint8_t { kPageSlashOptions, kPageDashOptionsOnly };

// words: the arguments, without the program's name. On a usage error the
// line saying what was wrong is in *error.
PageCommand ParsePageCommandLine(int count, const char* const* words, PageRequest* request,
                                 ShortText* error, PageOptionForms forms = kPageSlashOptions);

// The help, line by line up to a nullptr; the first goes after "Usage: "
// and the program's name.
extern const char* const kPageUsageLines[];
