// The progress line a conversion shows on a terminal: one line on standard
// error, rewritten in place as the percentage grows, and erased at the end.
// It shows only when standard error is a terminal and the sound is longer
// than a few seconds (known before reading for a WAV file; for a VOC file,
// once that much has been converted).
#pragma once

#include <string>

namespace vocconv {

constexpr double kProgressAfterSeconds = 5;

// The progress line's text, without its leading carriage return: at most
// 79 columns, for a line longer than the terminal would wrap and each
// rewrite would leave a line behind; a name too long keeps its end,
// after "...".
std::string ProgressText(const std::string& name, int percent, const std::string& note);

class ProgressLine {
 public:
  // enabled: the caller wants it (not quiet) and standard error is a terminal.
  ProgressLine(bool enabled, std::string name) : enabled_(enabled), name_(std::move(name)) {}
  ~ProgressLine() { Finish(); }

  // fraction_read: 0 to 1; sound_seconds: the length of the whole sound
  // when known, otherwise how much has been converted so far.
  void Update(double fraction_read, double sound_seconds);
  // Something the line shows after the percentage, in brackets.
  void SetNote(std::string note) { note_ = std::move(note); }
  // Erases the line if one was shown.
  void Finish();

 private:
  bool enabled_;
  std::string name_;
  std::string note_;
  bool shown_ = false;
  int last_percent_ = -1;
};

}  // namespace vocconv
