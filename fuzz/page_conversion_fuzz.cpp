// Fuzzes the DOS converter's readers of untrusted bytes and the conversion
// they feed: the WAV format chunk rules on their own, then a whole
// conversion of the input file into a page on the in-memory platform.
//
// The first byte of the input chooses the command line and the machine:
//   bit 0 -b 16, bit 1 -c 2, bits 2-4 a rate (0 and 7: the input's),
//   bit 5 an old OUT.VOC is there and -f replaces it, bit 6 -q,
//   bit 7 the disk has room for about one block only (else for 256 KB,
//   eight blocks).
// The rest is the input file, /SOUNDS/IN.SND.
//
// Checked for every input, besides the sanitizers:
//   - a PCM verdict of the format rules comes with a format the reader can
//     take (one or two channels, 8 or 16 bits, a rate up to 1,000,000 Hz);
//   - a page that was made is the plan's format, every block at most
//     32,768 bytes of whole frames, one sound block then continuations, the
//     terminator last; its frames and blocks are those reported; and the
//     player's own open and stream walk take it whole: every fill accepted,
//     the chains together exactly the page's blocks;
//   - a refused input leaves a message and the folder exactly as it was (no
//     output, no temporary file, an old output untouched), and so does a
//     Ctrl-Break; no conversion leaves a file open; -q gives no note.
// A sound that runs past a budget of pieces is ended by such a break.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/voc.h"
#include "platform/dos_services.h"
#include "platform/fake/fake_platform.h"
#include "platform/far_memory.h"
#include "vocconv/page/page_command_line.h"
#include "vocconv/page/page_conversion.h"
#include "vocconv/page/page_format.h"
#include "vocconv/page/page_input.h"
#include "vocconv/page/page_writer.h"
#include "vocconv/page/pcm_resampler.h"
#include "vocconv/page/wav_header.h"
#include "vocplay/voc_stream.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

const char kInputPath[] = "/SOUNDS/IN.SND";
const char kOutputPath[] = "/SOUNDS/OUT.VOC";
const char kOldPage[] = "the old page";

// About 600,000 input frames, far more than the longest input holds
// unrepeated; longer sounds are ended by a break. The disk bounds the page.
enum : int { kPieceBudget = 600 };
enum : int64_t { kSmallDiskBytes = 40000, kDiskBytes = 256 << 10 };

int Pieces = 0;
int Notes = 0;
struct BreakPressed {};

void CountNote(const char*) {
  ++Notes;
}

// Where DOS acts on a Ctrl-Break: the break action, then the program ends.
void BetweenPieces() {
  if (++Pieces < kPieceBudget) return;
  DiscardPartialPage();
  throw BreakPressed{};
}

void CheckWavFormatRules(const uint8_t* data, size_t size) {
  // An exact copy on the heap, so a read past the chunk is a report.
  std::vector<uint8_t> chunk(data, data + size);
  if (size >= kWavRiffHeaderBytes) WavHeaderMatches(chunk.data());
  WavPcmFormat format = {};
  const WavFormatVerdict verdict =
      WavJudgeFormat(chunk.data(), static_cast<uint32_t>(size), &format);
  Check(WavVerdictText(verdict)[0] != 0);
  if (verdict != kWavFormatPcm) return;
  Check(size >= kWavMinFormatBytes);
  Check(format.channels == 1 || format.channels == 2);
  Check(format.bits == 8 || format.bits == 16);
  Check(format.rate_hz >= 1 && format.rate_hz <= kMaxInputRateHz);
  Check(format.frame_bytes == format.channels * format.bits / 8);
}

uint32_t Le(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The page read block by block, on its own terms; returns where the
// terminator lies.
size_t CheckPageLayout(const std::string& page, const PageReport& report) {
  const PagePlan& plan = report.plan;
  Check(plan.block_type == 1 || plan.block_type == 9);
  Check(plan.bits == 8 || plan.bits == 16);
  Check(plan.channels == 1 || plan.channels == 2);
  Check(plan.rate_hz >= kMinPageRateHz && plan.rate_hz <= kMaxPageRateHz);
  if (plan.block_type == 1) {
    Check(plan.bits == 8 && plan.channels == 1);
    Check(plan.rate_hz == PageRateOfTimeConstant(plan.time_constant));
  }
  const uint32_t frame_bytes = plan.bits / 8 * plan.channels;

  Check(page.size() >= kVocFileHeaderBytes);
  Check(VocSignatureMatches(reinterpret_cast<const uint8_t*>(page.data())));
  Check(Le(page, kVocDataOffsetField, 2) == kVocFileHeaderBytes);
  const uint32_t version = Le(page, kVocVersionField, 2);
  Check(version == (plan.block_type == 9 ? kVocVersion120 : kVocVersion110));
  Check(Le(page, kVocVersionCheckField, 2) == VocVersionCheck(static_cast<uint16_t>(version)));

  size_t at = kVocFileHeaderBytes;
  uint32_t blocks = 0;
  uint64_t sample_bytes = 0;
  for (;;) {
    Check(at < page.size());
    const uint8_t type = static_cast<uint8_t>(page[at]);
    if (type == kVocBlockTerminator) break;
    Check(at + kVocBlockHeaderBytes <= page.size());
    const uint32_t length = Le(page, at + 1, 3);
    Check(length + kVocBlockHeaderBytes <= kPageBlockLimitBytes);
    Check(at + kVocBlockHeaderBytes + length <= page.size());
    const size_t payload = at + kVocBlockHeaderBytes;
    uint32_t fields = 0;
    if (blocks == 0) {
      Check(type == plan.block_type);
      if (type == kVocBlockSound) {
        fields = 2;
        Check(length >= fields);
        Check(static_cast<uint8_t>(page[payload]) == plan.time_constant);
        Check(page[payload + 1] == 0);
      } else {
        fields = 12;
        Check(length >= fields);
        Check(Le(page, payload, 4) == plan.rate_hz);
        Check(static_cast<uint8_t>(page[payload + 4]) == plan.bits);
        Check(static_cast<uint8_t>(page[payload + 5]) == plan.channels);
        Check(Le(page, payload + 6, 2) == (plan.bits == 16 ? kVocCodecPcm16 : kVocCodecPcm8));
        Check(Le(page, payload + 8, 4) == 0);
      }
    } else {
      Check(type == kVocBlockContinuation);
      Check(length > 0);
    }
    Check((length - fields) % frame_bytes == 0);
    sample_bytes += length - fields;
    ++blocks;
    at = payload + length;
  }
  Check(at + 1 == page.size());  // nothing behind the terminator
  Check(blocks >= 1);
  Check(blocks == report.blocks);
  Check(sample_bytes == static_cast<uint64_t>(report.frames) * frame_bytes);
  return at;
}

// The page as the voice player opens and streams it: the header test, the
// seek to the first block, then fills of the two buffers in turn.
void CheckPlayerTakesPage(const std::string& page, size_t terminator) {
  FakeAddFile("/PLAYED.VOC", page);
  Check(DosOpenFile("/PLAYED.VOC", kDosOpenReadDenyNone, &VocFile) == kDosOk);
  Check(page.size() > kVocHeaderReadBytes);
  uint8_t header[kVocHeaderReadBytes];
  uint16_t got = 0;
  Check(DosReadFile(VocFile, header, kVocHeaderReadBytes, &got) == kDosOk);
  Check(got == kVocHeaderReadBytes && VocSignatureMatches(header));
  uint32_t position = 0;
  Check(DosSeekFile(VocFile, VocDataOffset(header), kDosSeekStart, &position) == kDosOk);

  AllocateStreamBuffer(&FirstStreamBuffer);
  AllocateStreamBuffer(&SecondStreamBuffer);
  const FarAddress buffers[2] = {FirstStreamBuffer, SecondStreamBuffer};
  std::string played;
  const size_t most_fills = page.size() / (kPageBlockLimitBytes / 2) + 3;
  for (size_t fill = 0;; ++fill) {
    Check(fill < most_fills);
    const FarAddress buffer = buffers[fill % 2];
    Check(FillStreamBuffer(buffer));  // never "Too Big to Play"
    if (ReadCount == 0) break;
    const uint8_t* bytes = static_cast<const uint8_t*>(FarPointer(buffer));
    uint32_t p = 0;
    for (;;) {
      VocBlockAt block = {};
      const VocBlockFound found = VocFindBlock(bytes, ReadCount + 1u, p, &block);
      Check(found != kVocFoundCut);
      if (found == kVocFoundTerminator) break;
      p = block.next_position;
    }
    played.append(reinterpret_cast<const char*>(bytes), p);
  }
  Check(played == page.substr(kVocFileHeaderBytes, terminator - kVocFileHeaderBytes));

  ReleaseStreamBuffer(&SecondStreamBuffer);
  ReleaseStreamBuffer(&FirstStreamBuffer);
  DosCloseFile(VocFile);
  VocFile = -1;
}

std::vector<std::string> SortedEntries() {
  std::vector<std::string> names = FakeEntryNames();
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  const uint8_t choice = data[0];
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckWavFormatRules(data + 1, size - 1);

  static const char* const kRates[8] = {nullptr, "4000",  "8000",  "11025",
                                        "22050", "44100", "48000", nullptr};
  std::vector<const char*> words;
  if (choice & 0x01) words.insert(words.end(), {"-b", "16"});
  if (choice & 0x02) words.insert(words.end(), {"-c", "2"});
  const char* rate = kRates[(choice >> 2) & 7];
  if (rate != nullptr) words.insert(words.end(), {"-r", rate});
  const bool old_output = (choice & 0x20) != 0;
  if (old_output) words.push_back("-f");
  const bool quiet = (choice & 0x40) != 0;
  if (quiet) words.push_back("-q");
  words.insert(words.end(), {"IN.SND", "OUT.VOC"});

  FakeReset();
  ResetVocStream();
  FakeAddDirectory("/SOUNDS");
  FakeSetCurrentDirectory("/SOUNDS");
  FakeAddFile(kInputPath, input);
  if (old_output) FakeAddFile(kOutputPath, kOldPage);
  FakeSetDiskFreeBytes((choice & 0x80) != 0 ? kSmallDiskBytes : kDiskBytes);
  const std::vector<std::string> before = SortedEntries();

  PageRequest request = {};
  ShortText error = {};
  Check(ParsePageCommandLine(static_cast<int>(words.size()), words.data(), &request, &error) ==
        kPageCommandConvert);
  Pieces = 0;
  Notes = 0;
  const PageHooks hooks = {CountNote, BetweenPieces};
  PageReport report = {};
  bool converted = false;
  bool broken = false;
  try {
    converted = ConvertPage(request, hooks, &report, &error);
  } catch (const BreakPressed&) {
    broken = true;
    ClosePageInput();  // the end of the program closes it on DOS
  }

  Check(FakeOpenHandles() == 0);
  Check(FakeFileBytes(kInputPath) == input);
  if (quiet) Check(Notes == 0);
  Check(Notes <= 1);
  if (!converted) {
    Check(broken || error.length != 0);
    Check(SortedEntries() == before);
    if (old_output) Check(FakeFileBytes(kOutputPath) == kOldPage);
    return 0;
  }
  Check(error.length == 0);
  Check(FakeFileExists(kOutputPath));
  std::vector<std::string> after = SortedEntries();
  if (!old_output) {
    std::vector<std::string> expected = before;
    expected.push_back("/SOUNDS/OUT.VOC");
    std::sort(expected.begin(), expected.end());
    Check(after == expected);
  } else {
    Check(after == before);
  }
  Check(report.plan.bits == request.bits && report.plan.channels == request.channels);
  if (request.rate_hz != 0 && report.plan.block_type == 9) {
    Check(report.plan.rate_hz == request.rate_hz);
  }
  const std::string page = FakeFileBytes(kOutputPath);
  const size_t terminator = CheckPageLayout(page, report);
  CheckPlayerTakesPage(page, terminator);
  return 0;
}
