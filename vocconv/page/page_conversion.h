// One conversion on DOS, from input file to page sound: the checks on the
// output, the input's reader, the rate converter and the page writer,
// joined. The page is written to a temporary file in the output's folder
// and takes the output's name only when it is whole; on any failure, and
// on Ctrl-Break, the temporary file is deleted and an existing output is
// left as it was. The input is never written.
#pragma once

#include <stdint.h>

#include "platform/short_text.h"
#include "vocconv/page/page_command_line.h"
#include "vocconv/page/page_format.h"

struct PageReport {
  PagePlan plan;
  uint32_t frames;
  uint32_t blocks;
};

// The page sound's size DOS positions can still count.
enum : uint32_t { kMaxDosPageBytes = 0x7FFFFFFFu };

// What the program around the conversion hears of it; either may be
// nullptr. note: the card note (PageCardNote) before the work starts,
// unless quiet or every card plays the page. between_pieces: after each
// piece of sound, where DOS acts on a Ctrl-Break (whose action is
// DiscardPartialPage).
struct PageHooks {
  void (*note)(const char* line);
  void (*between_pieces)();
};

// true when the page was made. On failure *error holds the message,
// without the program's name.
bool ConvertPage(const PageRequest& request, const PageHooks& hooks, PageReport* report,
                 ShortText* error);

// Deletes the temporary file of a conversion under way; the break action.
void DiscardPartialPage();
