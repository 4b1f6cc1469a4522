// One conversion, from input file to page sound, the loop of both
// converters: the checks on the output, the input's reader, the rate
// converter and the page writer, joined. The page is written to a
// temporary file in the output's folder and takes the output's name only
// when it is whole; on any failure, and on Ctrl-Break, the temporary file
// is deleted and an existing output is left as it was. The input is never
// written.
#pragma once

#include <stdint.h>

#include "platform/short_text.h"
#include "vocconv/page/page_command_line.h"
#include "vocconv/page/page_format.h"
#include "vocconv/page/page_input.h"
#include "vocconv/page/page_writer.h"
#include "vocconv/page/pcm_resampler.h"

struct PageReport {
  PagePlan plan;
  uint32_t frames;
  uint32_t blocks;
};

// What the program around the conversion hears of it; either may be
// nullptr. note: the card note (PageCardNote) before the work starts,
// unless quiet or every card plays the page. between_pieces: after each
// piece of sound, where DOS acts on a Ctrl-Break (whose action is
// DiscardPartialPage) and a host draws its progress.
struct PageHooks {
  void (*note)(const char* line);
  void (*between_pieces)();
};

// The parts one conversion is made of, one table per converter: the
// output's checks, temporary file and replace, the input's reader and the
// rate converter. KORVCONV's are the DOS files, the core's readers and
// pcm_resampler.h; the Linux korvconv's are the host's. A part that fails
// says why in *error, or keeps a host's longer words of its own.
struct PageParts {
  bool (*check_output)(const PageRequest& request, ShortText* error);
  bool (*open_input)(const PageRequest& request, ShortText* error);
  PageRead (*read_piece)(PcmPiece* piece, ShortText* error);
  void (*close_input)();
  bool (*create_output)(const PageRequest& request, ShortText* error);
  // Where the page writer's bytes go: the temporary file.
  PageSink output;
  // What stopped a write to output (a part that said nothing itself).
  void (*say_write_failure)(const PageRequest& request, ShortText* error);
  // The temporary file takes the output's name.
  bool (*commit_output)(const PageRequest& request, ShortText* error);
  // Removes the temporary file; also the break action.
  void (*discard_output)();
  void (*resampler_start)(uint32_t output_rate_hz, uint16_t output_channels,
                          ResampledFrameSink sink);
  bool (*resampler_push)(const PcmPiece& piece);
  bool (*resampler_finish)();
  // A failure the conversion itself finds, in three parts: before, a
  // file's name, after.
  void (*say)(ShortText* error, const char* before, const char* name, const char* after);
  // The most bytes a page sound may have: a block short of the largest
  // file the output's positions count, named by max_page_text ("2 GB").
  // A VOC chain of nested repeats could otherwise ask for more than any
  // disk holds.
  uint32_t most_page_bytes;
  const char* max_page_text;
};

// One conversion through parts: checks the output, reads the input's
// first piece, plans the page, creates the temporary file, writes the
// page and commits it. On failure the input is closed and the temporary
// file discarded.
bool RunPageConversion(const PageParts& parts, const PageRequest& request, const PageHooks& hooks,
                       PageReport* report, ShortText* error);

// One conversion on DOS, through KORVCONV's parts. true when the page was
// made. On failure *error holds the message, without the program's name.
bool ConvertPage(const PageRequest& request, const PageHooks& hooks, PageReport* report,
                 ShortText* error);

// Deletes the temporary file of a conversion under way; the break action.
void DiscardPartialPage();
