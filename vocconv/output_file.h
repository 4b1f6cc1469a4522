// The output side of a conversion: the checks that keep the converter from
// destroying what it should not (its own input, or an existing file without
// --force), and the temporary file in the output's directory that becomes
// the output only by a rename once it is whole. Until then the output name
// is untouched; on any failure, and on every signal that ends the
// converter and can be caught, the temporary file is removed, so no
// half-written page sound is ever left. A file size limit (SIGXFSZ) makes
// the write fail instead of killing the converter.
//
// An output that is a link to a file is written through: the file it names
// is replaced and the link stays. A replaced file keeps its permissions
// (without set-id bits), and its owner and group where the converter may
// set them.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include <string>

namespace vocconv {

// Checks that output_path may be written: refused when it names the input
// file itself (by device and inode, so other names and links count too),
// when it is a directory or anything else but a regular file (a device, a
// FIFO, a socket), when it is a link to nothing, or when it exists and
// force is false. The message goes to *error ("cannot write NAME: reason").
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
  // Writes bytes again at position of what was written (a block's length).
  bool WriteAt(uint64_t position, const uint8_t* bytes, size_t length_bytes, std::string* error);
  // Flushes the file to disk, gives it the replaced file's permissions (or
  // the usual ones for a new file) and renames it to the output's name.
  bool Commit(std::string* error);
  // Removes the temporary file.
  void Abandon();

  const std::string& temporary_path() const { return temporary_path_; }

 private:
  std::string output_path_;  // as the sysop named it, for the messages
  std::string target_path_;  // the file replaced: output_path_, or what its link names
  bool replaces_file_ = false;
  struct stat replaced_ = {};
  std::string temporary_path_;
  int fd_ = -1;
};

}  // namespace vocconv
