// The progress line; see progress.h.
#include "vocconv/progress.h"

#include <stdio.h>
#include <unistd.h>

namespace vocconv {

// Redraws the line with a carriage return, and only when the whole percentage has changed. Finish
// erases it, does nothing when no line is shown, and also runs from the destructor.
void ProgressLine::Update(double fraction_read, double sound_seconds) {
  if (!enabled_ || sound_seconds <= kProgressAfterSeconds) return;
  int percent = static_cast<int>(fraction_read * 100);
  if (percent > 100) percent = 100;
  if (percent == last_percent_) return;
  last_percent_ = percent;
  shown_ = true;
  fprintf(stderr, "\rkorvconv: converting %s %3d%%", name_.c_str(), percent);
  if (!note_.empty()) fprintf(stderr, " (%s)", note_.c_str());
  fflush(stderr);
}

void ProgressLine::Finish() {
  if (!shown_) return;
  shown_ = false;
  // Back to the first column, then the ANSI sequence that erases to the line's end.
  fputs("\r\033[K", stderr);
  fflush(stderr);
}

}  // namespace vocconv
