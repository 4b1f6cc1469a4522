// The output side of a conversion: the checks that keep the converter from
// destroying what it should not (its own input, or an existing file without
// --force), and the temporary file in the output's directory that becomes
// the output only by a rename once it is whole. Until then the output name
// is untouched; on any failure, and on SIGINT, SIGTERM or SIGHUP, the
// temporary file is removed, so no half-written page sound is ever left.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace vocconv {

// Checks that output_path may be written: refused when it names the input
// file itself (by device and inode, so other names and links count too),
// when it is a directory, or when it exists and force is false. The message
// goes to *error ("cannot write NAME: reason").
bool CheckOutputTarget(const std::string& input_path, const std::string& output_path, bool force,
                       std::string* error);

class PendingOutput {
 public:
  PendingOutput() = default;
  ~PendingOutput();  // abandons what was not committed
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Creates the temporary file beside output_path.
  bool Create(const std::string& output_path, std::string* error);
  bool Write(const uint8_t* bytes, size_t length_bytes, std::string* error);
  // Flushes the file to disk, gives it the usual permissions and renames it
  // to the output's name.
  bool Commit(std::string* error);
  // Removes the temporary file.
  void Abandon();

  const std::string& temporary_path() const { return temporary_path_; }

 private:
  std::string output_path_;
  std::string temporary_path_;
  int fd_ = -1;
};

}  // namespace vocconv
