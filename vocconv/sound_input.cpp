// Chooses the reader for an input file by its first bytes.
#include "vocconv/sound_input.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace vocconv {

// Reads up to 20 bytes from the start of the file and passes the open descriptor on to the VOC or
// libsndfile reader, which then owns it.
std::unique_ptr<SoundInput> OpenSoundInput(const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + strerror(errno);
    return nullptr;
  }
  uint8_t start[20];
  ssize_t got;
  do {
    // pread leaves the file offset at 0, where libsndfile begins; a shorter file just gives a
    // smaller count.
    got = pread(fd, start, sizeof start, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    *error = "cannot read " + path + ": " + strerror(errno);
    close(fd);
    return nullptr;
  }
  if (StartsWithVocSignature(start, static_cast<size_t>(got))) return OpenVocInput(path, fd, error);
  return OpenWavInput(path, fd, error);
}

}  // namespace vocconv
