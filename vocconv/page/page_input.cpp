// The WAV and VOC readers; see page_input.h.
#include "vocconv/page/page_input.h"

#include "formats/voc.h"
#include "vocconv/page/pcm_resampler.h"
#include "vocconv/page/wav_header.h"

// Opens a WAV or VOC file, told apart by its first bytes, and hands out its sound as pieces of
// signed 16-bit frames. OpenPageInput reads the headers, ReadPagePiece is then called until it
// reports the end or a failure, and ClosePageInput releases the handle. Everything goes through
// this one state, so only one input can be open at a time. A piece's samples point into it and
// hold until the next read. The raw buffer takes the file's bytes for a WAV and is the chain
// walker's window for a VOC.
PageInput PageInputState;

namespace {

void Fail(ShortText* error, const char* verb, const char* reason) {
  TextAssign(error, verb);
  TextAppend(error, PageInputState.name);
  TextAppend(error, ": ");
  TextAppend(error, reason);
}

// Fewer bytes than asked for is not a failure: the result is true and *cut is set, and the caller
// decides what a short file means. When the read fails, *cut is left as it was.
bool ReadExactly(void* buffer, uint16_t count, bool* cut, ShortText* error) {
  uint16_t got = 0;
  const uint16_t code = DosReadFile(PageInputState.handle, buffer, count, &got);
  if (code != kDosOk) {
    Fail(error, "cannot read ", DosErrorText(code));
    return false;
  }
  *cut = got != count;
  return true;
}

bool SeekTo(uint32_t position, ShortText* error) {
  uint32_t at = 0;
  const uint16_t code =
      DosSeekFile(PageInputState.handle, static_cast<int32_t>(position), kDosSeekStart, &at);
  if (code != kDosOk) {
    Fail(error, "cannot read ", DosErrorText(code));
    return false;
  }
  return true;
}

// --- WAV --------------------------------------------------------------------------

bool OpenWav(ShortText* error) {
  PageInput& in = PageInputState;
  uint32_t position = kWavRiffHeaderBytes;
  for (;;) {
    uint8_t chunk[kWavChunkHeaderBytes];
    bool cut = false;
    // Each turn seeks to an absolute position, so it does not matter how much of the previous
    // chunk was read.
    if (!SeekTo(position, error) || !ReadExactly(chunk, sizeof chunk, &cut, error)) return false;
    // No full chunk header is left, so the file has ended before a data chunk; the message depends
    // on whether a format was met.
    if (cut) {
      Fail(error, "cannot convert ", in.has_format ? "no data chunk" : "no format chunk");
      return false;
    }
    const uint32_t length = VocReadLe32(chunk + 4);
    position += kWavChunkHeaderBytes;
    if (WavTagIs(chunk, "fmt ")) {
      uint8_t format_bytes[kWavExtensibleFormatBytes] = {};
      const uint16_t most = kWavExtensibleFormatBytes;
      // Only the bytes the format can use are read. A longer chunk is passed over by its full
      // length below, and a shorter one leaves the rest of format_bytes zero.
      const uint16_t wanted = length < most ? static_cast<uint16_t>(length) : most;
      if (!ReadExactly(format_bytes, wanted, &cut, error)) return false;
      WavPcmFormat format = {};
      const WavFormatVerdict verdict =
          cut ? kWavFormatCut : WavJudgeFormat(format_bytes, length, &format);
      if (verdict != kWavFormatPcm) {
        // A format chunk that is merely cut short does not set other_kind; these three verdicts
        // do.
        in.other_kind = verdict == kWavFormatNotPcm || verdict == kWavFormatBadBits ||
                        verdict == kWavFormatBadChannels;
        Fail(error, "cannot convert ", WavVerdictText(verdict));
        return false;
      }
      in.rate_hz = format.rate_hz;
      in.channels = format.channels;
      in.bits = format.bits;
      in.has_format = true;
    } else if (WavTagIs(chunk, "data")) {
      // The walk stops at the data chunk, so a format chunk after it would never be seen.
      if (!in.has_format) {
        Fail(error, "cannot convert ", "the data chunk comes before the format chunk");
        return false;
      }
      // A length past the end (a recording cut short) is what is there.
      const uint32_t there = in.file_bytes > position ? in.file_bytes - position : 0;
      // The file position now stands on the first data byte, just past the chunk header, and
      // ReadFrames reads on from there without seeking. A seek added in between would break that.
      in.data_left_bytes = length < there ? length : there;
      return true;
    }
    // Keeps position + length + 1 within 32 bits. Otherwise the position could wrap round to an
    // earlier chunk and the walk might never end.
    if (length > 0xFFFFFFFFu - position - 1) {
      Fail(error, "cannot convert ", "no data chunk");
      return false;
    }
    // Chunks are padded to an even length, so one of 5 bytes moves the position by 6.
    position += length + (length & 1);
  }
}

// --- Samples ---------------------------------------------------------------------

// Reads up to a piece of frames of the current format from the data left.
PageRead ReadFrames(PcmPiece* piece, ShortText* error) {
  PageInput& in = PageInputState;
  const uint16_t frame_bytes = static_cast<uint16_t>(in.channels * in.bits / 8);
  // Rounded down to whole frames: with 10 bytes left and 4-byte frames, 8 are read now, and the
  // last 2 are dropped by the next call.
  uint32_t wanted = in.data_left_bytes / frame_bytes * frame_bytes;
  const uint16_t most = static_cast<uint16_t>(kInputPieceFrames * frame_bytes);  // fits raw
  if (wanted > most) wanted = most;
  if (wanted == 0) {
    in.data_left_bytes = 0;  // a part frame at the end is no sound
    return kPageReadEnd;
  }
  uint16_t got = 0;
  const uint16_t code = DosReadFile(in.handle, in.raw, static_cast<uint16_t>(wanted), &got);
  if (code != kDosOk) {
    Fail(error, "cannot read ", DosErrorText(code));
    return kPageReadFailed;
  }
  const uint16_t frames = static_cast<uint16_t>(got / frame_bytes);
  // After a short read the whole frames that did arrive are still handed on, and the zero makes
  // the next call report the end.
  in.data_left_bytes = got == wanted ? in.data_left_bytes - got : 0;  // short: the file ended
  if (frames == 0) return kPageReadEnd;
  const uint16_t samples = static_cast<uint16_t>(frames * in.channels);
  for (uint16_t i = 0; i < samples; ++i) {
    if (in.bits == 8) {
      // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
      // 32512.
      in.samples[i] = static_cast<int16_t>((in.raw[i] - 128) * 256);
    } else {
      in.samples[i] = static_cast<int16_t>(VocReadLe16(in.raw + 2 * i));
    }
  }
  piece->rate_hz = in.rate_hz;
  piece->channels = in.channels;
  piece->samples = in.samples;
  piece->frames = frames;
  return kPageReadPiece;
}

// --- VOC -------------------------------------------------------------------------

// The walker's window onto the chain: the file from the chain's start on.
uint16_t FillWindow(uint32_t position, uint8_t* window, uint16_t capacity) {
  PageInput& in = PageInputState;
  uint32_t at = 0;
  uint16_t got = 0;
  uint16_t code =
      DosSeekFile(in.handle, static_cast<int32_t>(in.chain_start + position), kDosSeekStart, &at);
  if (code == kDosOk) code = DosReadFile(in.handle, window, capacity, &got);
  // A window filled only in part counts as a failure, and the walker is given 0 bytes.
  if (code == kDosOk && got < capacity) code = kDosGeneralFailure;  // the file shrank
  // Kept because the walker itself only flags that a fill failed; ReadVocPiece needs the code for
  // its message.
  in.read_error = code;
  return code == kDosOk ? got : 0;
}

bool OpenVoc(ShortText* error) {
  PageInput& in = PageInputState;
  uint8_t header[kVocFileHeaderBytes];
  bool cut = false;
  if (!SeekTo(0, error) || !ReadExactly(header, sizeof header, &cut, error)) return false;
  if (cut || !VocSignatureMatches(header)) {
    Fail(error, "cannot convert ", "VOC header cut short");
    return false;
  }
  const uint32_t data_offset = VocDataOffset(header);
  // An offset past the end is held to the file's size, so the chain length below comes out as 0
  // instead of wrapping.
  in.chain_start = data_offset < in.file_bytes ? data_offset : in.file_bytes;
  VocDecoderReset(&in.walker);
  in.walker.endless_plays_once = true;
  VocDecoderStartWindowedChain(&in.walker, in.file_bytes - in.chain_start, FillWindow, in.raw,
                               sizeof in.raw);
  return true;
}

PageRead ReadVocPiece(PcmPiece* piece, ShortText* error) {
  PageInput& in = PageInputState;
  for (;;) {
    const VocPiece walked = VocDecodeNext(&in.walker, in.samples, kInputPieceFrames);
    if (walked.kind == kVocPieceSound) {
      piece->rate_hz = walked.format.rate_hz;
      piece->channels = static_cast<uint16_t>(walked.format.channels);
      piece->samples = in.samples;
      piece->frames = static_cast<uint16_t>(walked.frames);
      return kPageReadPiece;
    }
    if (walked.kind != kVocPieceEnd) continue;  // a marker, or blocks without sound
    // The walker also reports an end when its window could not be filled, so the flag is what
    // separates a finished chain from a failed read.
    if (!in.walker.fill_failed) return kPageReadEnd;
    Fail(error, "cannot read ", DosErrorText(in.read_error));
    return kPageReadFailed;
  }
}

}  // namespace

const char* DosErrorText(uint16_t error) {
  switch (error) {
    case kDosFileNotFound:
      return "no such file";
    case kDosPathNotFound:
      return "no such folder";
    case kDosTooManyOpenFiles:
      return "no file handle free";
    case kDosAccessDenied:
      return "access denied";
    case kDosNotEnoughMemory:
      return "not enough memory";
    default:
      break;
  }
  return error >= kDosCriticalErrorBase ? "the disk failed" : "a DOS error";
}

bool OpenPageInput(const char* name, ShortText* error) {
  // Forgets any earlier handle without closing it, so a previous input must be closed first.
  PageInputState = PageInput{};
  PageInput& in = PageInputState;
  // Only the pointer is kept, and later messages read it, so the name must outlast the conversion.
  in.name = name;
  // Zero would pass for an open handle in ClosePageInput, so this is set before the first return
  // that can fail.
  in.handle = -1;
  // A device would be read from the keyboard, a port or a pipe: no file.
  uint8_t attributes = 0;
  if (DosIsDevice(name)) {
    Fail(error, "cannot read ", "it is a device, not a file");
    return false;
  }
  // A failed attribute query is not reported here; the open below gives the reason.
  if (DosGetFileAttributes(name, &attributes) == kDosOk && (attributes & kDosAttrDirectory) != 0) {
    Fail(error, "cannot read ", "it is a folder");
    return false;
  }
  const uint16_t code = DosOpenFile(name, kDosOpenReadDenyNone, &in.handle);
  if (code != kDosOk) {
    in.handle = -1;
    Fail(error, "cannot read ", DosErrorText(code));
    return false;
  }
  uint32_t end = 0;
  uint8_t start[kVocSignatureBytes] = {};
  bool cut = false;
  // Seeking to the end yields the file's size, which later bounds the data chunk and the VOC
  // chain. From here on a failure leaves the file open for the caller to close.
  uint16_t seek_error = DosSeekFile(in.handle, 0, kDosSeekEnd, &end);
  if (seek_error != kDosOk) {
    Fail(error, "cannot read ", DosErrorText(seek_error));
    return false;
  }
  in.file_bytes = end;
  if (!SeekTo(0, error) || !ReadExactly(start, sizeof start, &cut, error)) return false;
  if (!cut && VocSignatureMatches(start)) {
    in.kind = kPageInputVoc;
    return OpenVoc(error);
  }
  // A file too short for the VOC signature may still be a WAV, as long as it holds a whole RIFF
  // header.
  if ((cut && in.file_bytes < kWavRiffHeaderBytes) || !WavHeaderMatches(start)) {
    in.other_kind = true;
    Fail(error, "cannot convert ", "neither a WAV nor a VOC file");
    return false;
  }
  in.kind = kPageInputWav;
  return OpenWav(error);
}

PageRead ReadPagePiece(PcmPiece* piece, ShortText* error) {
  if (PageInputState.kind == kPageInputVoc) return ReadVocPiece(piece, error);
  if (PageInputState.data_left_bytes == 0) return kPageReadEnd;
  return ReadFrames(piece, error);
}

// Can be called repeatedly, or after a failed open, since the handle is -1 whenever nothing is
// open.
void ClosePageInput() {
  if (PageInputState.handle >= 0) DosCloseFile(PageInputState.handle);
  PageInputState.handle = -1;
}
