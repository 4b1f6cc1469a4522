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
#include <stdio.h>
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

// Samples one data byte holds in codec; 0 for a codec that is skipped.
double SamplesPerByte(uint16_t codec) {
  switch (codec) {
    case kVocCodecPcm8:
    case kVocCodecAlaw:
    case kVocCodecMulaw:
      return 1;
    case kVocCodecAdpcm4:
      return 2;
    case kVocCodecAdpcm26:
      return 3;
    case kVocCodecAdpcm2:
      return 4;
    case kVocCodecPcm16:
      return 0.5;
    default:
      return 0;
  }
}

class VocInput : public SoundInput {
 public:
  VocInput(uint8_t* mapping, size_t mapping_bytes, uint8_t* chain, uint32_t chain_bytes,
           int endless_repeats)
      : mapping_(mapping),
        mapping_bytes_(mapping_bytes),
        chain_bytes_(chain_bytes),
        endless_repeats_(endless_repeats),
        page_seconds_(VocChainSeconds(chain, chain_bytes)) {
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
          decoded_seconds_ += static_cast<double>(decoded.frames) / decoded.format.rate_hz;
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

  // By the sound's time, not the file's position: within a repeat the
  // position says nothing.
  double FractionRead() const override {
    if (page_seconds_ > 0)
      return decoded_seconds_ < page_seconds_ ? decoded_seconds_ / page_seconds_ : 1;
    return chain_bytes_ == 0 ? 1 : static_cast<double>(furthest_position_) / chain_bytes_;
  }
  double KnownDurationSeconds() const override { return page_seconds_; }
  std::string Warning() const override {
    std::string warning;
    if (endless_repeats_ != 0) warning = "a repeat that loops for ever plays its body once";
    if (page_seconds_ > kLongPageSeconds) {
      char length[96];
      snprintf(length, sizeof length, "its repeats make the page %s long",
               PageLengthText(page_seconds_).c_str());
      warning += (warning.empty() ? "" : "; ") + std::string(length);
    }
    return warning;
  }

 private:
  uint8_t* mapping_;
  size_t mapping_bytes_;
  uint32_t chain_bytes_;
  int endless_repeats_;
  VocChainDecoder decoder_;
  uint64_t furthest_position_ = 0;
  double page_seconds_;
  double decoded_seconds_ = 0;
  std::vector<int16_t> samples_;
};

}  // namespace

std::string PageLengthText(double seconds) {
  char text[64];
  snprintf(text, sizeof text, "about %.1f hours", seconds / 3600);
  return text;
}

double VocChainSeconds(const uint8_t* chain, uint64_t length_bytes) {
  double seconds = 0;
  double passes[kVocRepeatDepth + 1] = {1};  // how often each nesting level plays
  uint32_t depth = 0;
  uint32_t repeats_ignored = 0;
  VocFormat format = {0, 1, 0xFFFF};
  bool extended_pending = false;
  VocFormat extended = {0, 1, 0};
  // The decoder ends the chain where a block is cut; so does the count.
  const uint32_t chain_bytes =
      length_bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length_bytes);
  uint32_t position = 0;
  VocBlockAt block;
  while (VocFindBlock(chain, chain_bytes, position, &block) == kVocFoundBlock) {
    const uint64_t payload_bytes = block.payload_bytes;
    const uint8_t* bytes = chain + block.payload_position;
    uint64_t data_bytes = 0;
    switch (block.type) {
      case kVocBlockSound:
        if (payload_bytes < 2) break;
        format =
            extended_pending ? extended : VocFormat{VocRateFromTimeConstant(bytes[0]), 1, bytes[1]};
        extended_pending = false;
        data_bytes = payload_bytes - 2;
        break;
      case kVocBlockContinuation:
        data_bytes = payload_bytes;
        break;
      case kVocBlockSilence:
        if (payload_bytes >= 3) {
          seconds += passes[depth] * (VocReadLe16(bytes) + 1) / VocRateFromTimeConstant(bytes[2]);
        }
        break;
      case kVocBlockRepeat:
        if (payload_bytes < 2) break;
        if (depth == kVocRepeatDepth) {
          ++repeats_ignored;
        } else {
          const uint32_t count = VocReadLe16(bytes);
          passes[depth + 1] = passes[depth] * (count == kVocRepeatEndless ? 1 : count + 1.0);
          ++depth;
        }
        break;
      case kVocBlockEndRepeat:
        if (repeats_ignored > 0) {
          --repeats_ignored;
        } else if (depth > 0) {
          --depth;
        }
        break;
      case kVocBlockExtended:
        if (payload_bytes < 4) break;
        extended_pending = true;
        extended.channels = bytes[3] == 1 ? 2 : 1;
        extended.rate_hz =
            VocRateFromExtended(static_cast<uint16_t>(VocReadLe16(bytes)), extended.channels);
        extended.codec = bytes[2];
        break;
      case kVocBlockNewFormat:
        if (payload_bytes < 12) break;
        format.rate_hz = VocClampRate(VocReadLe32(bytes));
        format.channels = bytes[5] == 2 ? 2 : 1;
        format.codec =
            bytes[5] == 1 || bytes[5] == 2 ? static_cast<uint16_t>(VocReadLe16(bytes + 6)) : 0xFFFF;
        data_bytes = payload_bytes - 12;
        break;
      default:
        break;
    }
    if (data_bytes > 0 && format.rate_hz > 0) {
      seconds += passes[depth] * data_bytes * SamplesPerByte(format.codec) / format.channels /
                 format.rate_hz;
    }
    position = block.next_position;
  }
  return seconds;
}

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
