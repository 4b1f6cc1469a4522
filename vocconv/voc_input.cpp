// What korvconv learns of a VOC file before converting it: how long its
// repeats make the page, and whether one repeats for ever, so the sysop is
// told before a repeat bomb takes hours to write. The sound itself comes
// through the page core's reader (vocconv/page/page_input.h), on the one
// chain walker. The file is mapped read-only, so a long sound costs no
// more memory than the pages the survey reads.
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drivers/voice/voc_chain_decoder.h"
#include "formats/voc.h"
#include "vocconv/sound_input.h"

namespace vocconv {
namespace {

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

// Repeats of count FFFFh in the chain, which the page plays once.
int EndlessRepeats(const uint8_t* chain, uint32_t length_bytes) {
  int endless = 0;
  uint32_t position = 0;
  VocBlockAt block;
  while (VocFindBlock(chain, length_bytes, position, &block) == kVocFoundBlock) {
    if (block.type == kVocBlockRepeat && block.payload_bytes >= 2 &&
        VocReadLe16(chain + block.payload_position) == kVocRepeatEndless) {
      ++endless;
    }
    position = block.next_position;
  }
  return endless;
}

}  // namespace

VocSurvey SurveyVocFile(const std::string& path) {
  VocSurvey survey;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0) return survey;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) < kVocFileHeaderBytes) {
    close(fd);
    return survey;
  }
  const size_t file_bytes = static_cast<size_t>(status.st_size);
  void* mapping = mmap(nullptr, file_bytes, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (mapping == MAP_FAILED) return survey;
  const uint8_t* bytes = static_cast<const uint8_t*>(mapping);
  const uint64_t data_offset = VocDataOffset(bytes);
  const uint64_t chain_bytes = data_offset < file_bytes ? file_bytes - data_offset : 0;
  const uint8_t* chain = bytes + (chain_bytes > 0 ? data_offset : 0);
  survey.seconds = VocChainSeconds(chain, chain_bytes);
  const int endless = EndlessRepeats(
      chain, chain_bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(chain_bytes));
  munmap(mapping, file_bytes);
  if (endless != 0) survey.warning = "a repeat that loops for ever plays its body once";
  if (survey.seconds > kLongPageSeconds) {
    survey.warning += (survey.warning.empty() ? "" : "; ") +
                      std::string("its repeats make the page ") + PageLengthText(survey.seconds) +
                      " long";
  }
  return survey;
}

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

}  // namespace vocconv
