// Test helpers for the converter: a reader of VOC page sounds as the tests
// check them (written independently of the converter's writer), VOC inputs
// built on the fixture library, a sine, and a scratch directory. Shared with the
// end-to-end kit tests, so nothing here needs more than the test support
// library.
#pragma once

#include <dirent.h>
#include <stdint.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures/voc_writer.h"
#include "formats/voc.h"
#include "tests/support/process_runner.h"

namespace kit_test {

struct PageBlock {
  uint8_t type = 0;
  size_t total_bytes = 0;  // header included
  size_t offset = 0;       // in the file
};

struct PageLayout {
  bool header_ok = false;  // signature, offset 26, version and check word agree
  uint16_t version = 0;
  std::vector<PageBlock> blocks;  // the terminator last, when there is one
  // From the sound block:
  uint8_t time_constant = 0;  // type 1
  uint32_t rate_hz = 0;       // type 9
  uint32_t bits = 0;
  uint32_t channels = 0;
  uint16_t codec = 0;
  std::string samples;        // the sample bytes of the sound and continuation blocks, in order
  size_t trailing_bytes = 0;  // bytes after the terminator
};

inline uint32_t Le(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

inline PageLayout ReadPageLayout(const std::string& file) {
  PageLayout page;
  if (file.size() < 26) return page;
  page.version = static_cast<uint16_t>(Le(file, 22, 2));
  page.header_ok = file.compare(0, 20, std::string("Creative Voice File\x1A", 20)) == 0 &&
                   Le(file, 20, 2) == 26 &&
                   Le(file, 24, 2) == static_cast<uint16_t>(~page.version + 0x1234);
  size_t at = Le(file, 20, 2);
  while (at < file.size()) {
    PageBlock block;
    block.type = static_cast<uint8_t>(file[at]);
    block.offset = at;
    if (block.type == 0) {
      block.total_bytes = 1;
      page.blocks.push_back(block);
      page.trailing_bytes = file.size() - at - 1;
      break;
    }
    if (at + 4 > file.size()) break;
    size_t payload = Le(file, at + 1, 3);
    block.total_bytes = payload + 4;
    if (at + block.total_bytes > file.size()) break;
    size_t data = at + 4;
    if (block.type == 1) {
      page.time_constant = static_cast<uint8_t>(file[data]);
      page.bits = 8;
      page.channels = 1;
      page.samples += file.substr(data + 2, payload - 2);
    } else if (block.type == 9) {
      page.rate_hz = Le(file, data, 4);
      page.bits = static_cast<uint8_t>(file[data + 4]);
      page.channels = static_cast<uint8_t>(file[data + 5]);
      page.codec = static_cast<uint16_t>(Le(file, data + 6, 2));
      page.samples += file.substr(data + 12, payload - 12);
    } else if (block.type == 2) {
      page.samples += file.substr(data, payload);
    }
    page.blocks.push_back(block);
    at += block.total_bytes;
  }
  return page;
}

// Signed 16-bit samples of a page's sample bytes (8-bit ones widened).
inline std::vector<int16_t> PageSamples(const PageLayout& page) {
  std::vector<int16_t> samples;
  if (page.bits == 8) {
    for (unsigned char byte : page.samples)
      samples.push_back(static_cast<int16_t>((byte - 128) * 256));
  } else {
    for (size_t i = 0; i + 1 < page.samples.size(); i += 2) {
      samples.push_back(static_cast<int16_t>(Le(page.samples, i, 2)));
    }
  }
  return samples;
}

// A VOC file: the standard 26-byte header (version 1.20), then the given
// chain of blocks (VocBlock of the fixture library).
inline std::string VocFile(const std::string& chain) {
  return VocFileHeader(kVocFileHeaderBytes, kVocVersion120) + chain;
}

inline std::vector<std::string> DirectoryEntries(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// A scratch directory, removed at the end of the test.
struct ScratchDirectory {
  std::string path = MakeTempDirectory();
  ~ScratchDirectory() { RemoveTree(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A sine of amplitude at rate_hz, frames long, with the same sample in every channel.
inline std::vector<int16_t> Sine(double frequency_hz, int rate_hz, size_t frames, int channels,
                                 double amplitude = 20000) {
  std::vector<int16_t> samples;
  for (size_t i = 0; i < frames; ++i) {
    double value = amplitude * std::sin(2 * 3.14159265358979 * frequency_hz * i / rate_hz);
    for (int c = 0; c < channels; ++c) samples.push_back(static_cast<int16_t>(value));
  }
  return samples;
}

}  // namespace kit_test
