// VOC input: a Creative Voice File (formats/voc.h), its header and then the
// chain of blocks from the header's DataOffset to the end of the file. The
// chain is decoded by that same decoder, the one the hosted voice driver plays
// with, so whatever korvplay plays, the converter reads the same way.
//
// The file is mapped privately rather than read into memory, so a long
// sound costs no more memory than the pages being decoded. The one change
// made to the private copy: a repeat block that loops for ever (count
// 0xFFFF) is made to play its body once, since a page sound written out
// whole must end; the input on disk is never touched.
#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "drivers/voice/voc_chain_decoder.h"
#include "formats/voc.h"
#include "vocconv/sound_input.h"

namespace vocconv {
namespace {

constexpr uint32_t kPieceFrames = 8192;

// Walks the chain's block headers and turns every endless repeat count into
// a single pass. Returns how many it changed.
int MakeEndlessRepeatsFinite(uint8_t* chain, uint32_t length_bytes) {
  int changed = 0;
  uint32_t position = 0;
  VocBlockAt block;
  while (VocFindBlock(chain, length_bytes, position, &block) == kVocFoundBlock) {
    uint8_t* payload = chain + block.payload_position;
    if (block.type == kVocBlockRepeat && block.payload_bytes >= 2 &&
        VocReadLe16(payload) == kVocRepeatEndless) {
      VocWriteLe16(payload, 0);
      ++changed;
    }
    position = block.next_position;
  }
  return changed;
}

class VocInput : public SoundInput {
 public:
  VocInput(uint8_t* mapping, size_t mapping_bytes, uint8_t* chain, uint32_t chain_bytes,
           int endless_repeats)
      : mapping_(mapping),
        mapping_bytes_(mapping_bytes),
        chain_bytes_(chain_bytes),
        endless_repeats_(endless_repeats) {
    samples_.resize(kPieceFrames * 2);
    VocDecoderReset(&decoder_);
    VocDecoderStartChain(&decoder_, chain, chain_bytes);
  }
  ~VocInput() override {
    if (mapping_ != nullptr) munmap(mapping_, mapping_bytes_);
  }

  ReadResult ReadPiece(SoundPiece* piece, std::string* /*error*/) override {
    for (;;) {
      VocPiece decoded = VocDecodeNext(&decoder_, samples_.data(), kPieceFrames);
      if (decoder_.position > furthest_position_) furthest_position_ = decoder_.position;
      switch (decoded.kind) {
        case kVocPieceSound:
          piece->format.rate_hz = decoded.format.rate_hz;
          piece->format.channels = decoded.format.channels;
          piece->samples = samples_.data();
          piece->frames = decoded.frames;
          return ReadResult::kPiece;
        case kVocPieceMarker:
        case kVocPieceIdle:
          continue;
        case kVocPieceEnd:
          furthest_position_ = chain_bytes_;
          return ReadResult::kEnd;
      }
    }
  }

  double FractionRead() const override {
    return chain_bytes_ == 0 ? 1 : static_cast<double>(furthest_position_) / chain_bytes_;
  }
  double KnownDurationSeconds() const override { return 0; }
  std::string Warning() const override {
    if (endless_repeats_ == 0) return "";
    return "a repeat that loops for ever plays its body once";
  }

 private:
  uint8_t* mapping_;
  size_t mapping_bytes_;
  uint32_t chain_bytes_;
  int endless_repeats_;
  VocChainDecoder decoder_;
  uint64_t furthest_position_ = 0;
  std::vector<int16_t> samples_;
};

}  // namespace

bool StartsWithVocSignature(const uint8_t* bytes, size_t length_bytes) {
  return length_bytes >= kVocSignatureBytes && VocSignatureMatches(bytes);
}

std::unique_ptr<SoundInput> OpenVocInput(const std::string& path, int fd, std::string* error) {
  struct stat status;
  if (fstat(fd, &status) != 0) {
    *error = "cannot read " + path + ": " + strerror(errno);
    close(fd);
    return nullptr;
  }
  uint64_t file_bytes = static_cast<uint64_t>(status.st_size);
  if (!S_ISREG(status.st_mode) || file_bytes < kVocDataOffsetField + 2) {
    close(fd);
    *error = "cannot convert " + path + ": VOC header cut short";
    return nullptr;
  }
  // Private and writable: changes stay in this process's copy.
  void* mapping = mmap(nullptr, file_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  int map_errno = errno;
  close(fd);
  if (mapping == MAP_FAILED) {
    *error = "cannot read " + path + ": " + strerror(map_errno);
    return nullptr;
  }
  uint8_t* bytes = static_cast<uint8_t*>(mapping);
  uint64_t data_offset = VocDataOffset(bytes);
  uint64_t chain_bytes = data_offset < file_bytes ? file_bytes - data_offset : 0;
  if (chain_bytes > UINT32_MAX) {
    munmap(mapping, file_bytes);
    *error = "cannot convert " + path + ": a VOC file over 4 GiB";
    return nullptr;
  }
  uint8_t* chain = bytes + (chain_bytes > 0 ? data_offset : 0);
  int endless = MakeEndlessRepeatsFinite(chain, static_cast<uint32_t>(chain_bytes));
  return std::make_unique<VocInput>(bytes, file_bytes, chain, static_cast<uint32_t>(chain_bytes),
                                    endless);
}

}  // namespace vocconv
