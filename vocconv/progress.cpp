// The progress line; see progress.h.
#include "vocconv/progress.h"

#include <stdio.h>
#include <unistd.h>

namespace vocconv {

// Builds and redraws a one-line progress display on standard error. Update drops calls that would
// not change the percentage, and Finish erases only a line that was shown, so calling it again
// from the destructor does nothing.
std::string ProgressText(const std::string& name, int percent, const std::string& note) {
  char number[8];
  snprintf(number, sizeof number, " %3d%%", percent);
  std::string after = number;
  if (!note.empty()) after += " (" + note + ")";
  const std::string before = "korvconv: converting ";
  const size_t fixed = before.size() + after.size();
  // Without a note the fixed text takes 26 columns, leaving 53 for the name: a longer one becomes
  // "..." and its last 50 characters. The floor of 4 keeps at least one character.
  const size_t room = fixed + 4 < 79 ? 79 - fixed : 4;
  if (name.size() <= room) return before + name + after;
  return before + "..." + name.substr(name.size() - (room - 3)) + after;
}

void ProgressLine::Update(double fraction_read, double sound_seconds) {
  if (!enabled_ || sound_seconds <= kProgressAfterSeconds) return;
  int percent = static_cast<int>(fraction_read * 100);
  if (percent > 100) percent = 100;
  if (percent == last_percent_) return;
  last_percent_ = percent;
  shown_ = true;
  fprintf(stderr, "\r%s", ProgressText(name_, percent, note_).c_str());
  fflush(stderr);
}

void ProgressLine::Finish() {
  if (!shown_) return;
  shown_ = false;
  fputs("\r\033[K", stderr);
  fflush(stderr);
}

}  // namespace vocconv
