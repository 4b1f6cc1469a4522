// The WAV and VOC readers; see page_input.h.
#include "vocconv/page/page_input.h"

#include "formats/voc.h"
#include "vocconv/page/pcm_resampler.h"
#include "vocconv/page/wav_header.h"

// Reads a WAV or VOC file as a run of 16-bit sample pieces, keeping all progress in this one
// global state. OpenPageInput recognises the kind by its first bytes and finds the first data
// chunk or block; it must succeed before ReadPagePiece is called. ReadPagePiece hands out pending
// silence or sample data first, and when both are used up asks NextVocSound for the next VOC
// block, while a WAV simply ends. Errors are written as complete messages where they occur, and
// the handle stays open after them until ClosePageInput.
PageInput PageInputState;

namespace {

void Fail(ShortText* error, const char* verb, const char* reason) {
  TextAssign(error, verb);
  TextAppend(error, PageInputState.name);
  TextAppend(error, ": ");
  TextAppend(error, reason);
}

// A read that ends early still returns true and only sets *cut, because callers differ: a WAV
// header cut short is an error, while a VOC file that stops inside a block header just ends.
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
    // Each round seeks to the chunk's own start, so whatever was left unread of the one before is
    // skipped.
    if (!SeekTo(position, error) || !ReadExactly(chunk, sizeof chunk, &cut, error)) return false;
    if (cut) {
      Fail(error, "cannot convert ", in.has_format ? "no data chunk" : "no format chunk");
      return false;
    }
    const uint32_t length = VocReadLe32(chunk + 4);
    position += kWavChunkHeaderBytes;
    if (WavTagIs(chunk, "fmt ")) {
      uint8_t format_bytes[kWavExtensibleFormatBytes] = {};
      const uint16_t most = kWavExtensibleFormatBytes;
      // A longer format chunk is read only as far as the buffer goes, and a shorter one leaves
      // zeros behind it. WavJudgeFormat still gets the chunk's real length.
      const uint16_t wanted = length < most ? static_cast<uint16_t>(length) : most;
      if (!ReadExactly(format_bytes, wanted, &cut, error)) return false;
      WavPcmFormat format = {};
      const WavFormatVerdict verdict =
          cut ? kWavFormatCut : WavJudgeFormat(format_bytes, length, &format);
      if (verdict != kWavFormatPcm) {
        Fail(error, "cannot convert ", WavVerdictText(verdict));
        return false;
      }
      in.rate_hz = format.rate_hz;
      in.channels = format.channels;
      in.bits = format.bits;
      in.has_format = true;
    } else if (WavTagIs(chunk, "data")) {
      if (!in.has_format) {
        Fail(error, "cannot convert ", "the data chunk comes before the format chunk");
        return false;
      }
      // A length past the end (a recording cut short) is what is there.
      const uint32_t there = in.file_bytes > position ? in.file_bytes - position : 0;
      in.data_left_bytes = length < there ? length : there;
      // The file position is now at the first sample, and ReadFrames reads on from there without a
      // seek.
      return true;
    }
    // Keeps the addition below from wrapping, padding byte included; a wrapped position would lead
    // back into chunks already read and might never end.
    if (length > 0xFFFFFFFFu - position - 1) {
      Fail(error, "cannot convert ", "no data chunk");
      return false;
    }
    // RIFF chunks start on even offsets: a length of 5 takes up 6 bytes.
    position += length + (length & 1);
  }
}

// --- Samples ---------------------------------------------------------------------

// Reads up to a piece of frames of the current format from the data left.
PageRead ReadFrames(PcmPiece* piece, ShortText* error) {
  PageInput& in = PageInputState;
  const uint16_t frame_bytes = static_cast<uint16_t>(in.channels * in.bits / 8);
  // Rounds down to whole frames, so left and right never get out of step: 10 bytes of 16-bit
  // stereo give 8, two frames of 4.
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
  // After a short read nothing more is expected of this block, whatever its header promised.
  in.data_left_bytes = got == wanted ? in.data_left_bytes - got : 0;  // short: the file ended
  if (frames == 0) return kPageReadEnd;
  const uint16_t samples = static_cast<uint16_t>(frames * in.channels);
  for (uint16_t i = 0; i < samples; ++i) {
    if (in.bits == 8) {
      // 8-bit samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and 255
      // becomes 32512.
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

// Silence shares the sample buffer and goes out piece by piece as mono zeros at its own rate,
// leaving the format of the surrounding sound blocks unchanged for a later continuation block.
PageRead ReadSilence(PcmPiece* piece) {
  PageInput& in = PageInputState;
  uint16_t frames = in.silence_left_frames > kInputPieceFrames
                        ? static_cast<uint16_t>(kInputPieceFrames)
                        : static_cast<uint16_t>(in.silence_left_frames);
  for (uint16_t i = 0; i < frames; ++i) in.samples[i] = 0;
  in.silence_left_frames -= frames;
  piece->rate_hz = in.silence_rate_hz;
  piece->channels = 1;
  piece->samples = in.samples;
  piece->frames = frames;
  return kPageReadPiece;
}

// --- VOC -------------------------------------------------------------------------

bool OpenVoc(ShortText* error) {
  PageInput& in = PageInputState;
  uint8_t header[kVocFileHeaderBytes];
  bool cut = false;
  if (!SeekTo(0, error) || !ReadExactly(header, sizeof header, &cut, error)) return false;
  if (cut || !VocSignatureMatches(header)) {
    Fail(error, "cannot convert ", "not a VOC file");
    return false;
  }
  in.next_block = VocDataOffset(header);
  return true;
}

// The divisor runs from 256 down to 1, so it is never zero; the rates go from 3,906 to 1,000,000
// Hz.
uint32_t RateOfTimeConstant(uint8_t time_constant) {
  return 1000000u / (256u - time_constant);
}

// Reads block headers until one holds sound or silence, or the sound ends.
PageRead NextVocSound(ShortText* error) {
  PageInput& in = PageInputState;
  for (;;) {
    if (in.next_block >= in.file_bytes) return kPageReadEnd;
    uint8_t header[kVocBlockHeaderBytes + 12] = {};
    bool cut = false;
    // The type byte is read alone because a terminator is a single byte with no length after it.
    if (!SeekTo(in.next_block, error) || !ReadExactly(header, 1, &cut, error))
      return kPageReadFailed;
    if (cut || header[0] == kVocBlockTerminator) return kPageReadEnd;
    if (!ReadExactly(header + 1, 3, &cut, error)) return kPageReadFailed;
    if (cut) return kPageReadEnd;
    const uint8_t type = header[0];
    const uint32_t length = VocBlockLength(header);
    const uint32_t payload = in.next_block + kVocBlockHeaderBytes;
    // Set before the block is examined, so that every break out of the switch below moves on to
    // the following block.
    in.next_block = payload + length;
    if (in.next_block < payload) return kPageReadEnd;  // a length past any file
    uint16_t fields = 0;
    // The first switch only says how many descriptive bytes to fetch for each type; the second one
    // acts on them.
    switch (type) {
      case kVocBlockSound:
        fields = 2;
        break;
      case kVocBlockSilence:
        fields = 3;
        break;
      case kVocBlockRepeat:
        fields = 2;
        break;
      case kVocBlockExtended:
        fields = 4;
        break;
      case kVocBlockNewFormat:
        fields = 12;
        break;
      default:
        break;
    }
    // A block shorter than its fields is read only to its own end. This also keeps the subtraction
    // for samples_bytes from going below zero, and the length tests below then pass over such a
    // block.
    if (fields > length) fields = static_cast<uint16_t>(length);
    if (fields > 0 && !ReadExactly(header + kVocBlockHeaderBytes, fields, &cut, error)) {
      return kPageReadFailed;
    }
    const uint8_t* field = header + kVocBlockHeaderBytes;
    const uint32_t samples_bytes = length - fields;
    switch (type) {
      case kVocBlockSound:
        if (length < 2) break;
        if (field[1] != 0) {
          Fail(error, "cannot convert ",
               "ADPCM-packed sound (the Linux korvconv unpacks it; this one does not)");
          return kPageReadFailed;
        }
        // An extended block describes the sound block that follows it and overrides that block's
        // time constant. It counts once, so the flag is cleared here.
        if (in.extended_pending) {
          in.rate_hz = in.extended_rate_hz;
          in.channels = in.extended_channels;
          in.extended_pending = false;
        } else {
          in.rate_hz = RateOfTimeConstant(field[0]);
          in.channels = 1;
        }
        in.bits = 8;
        in.has_format = true;
        in.data_left_bytes = samples_bytes;
        return kPageReadPiece;
      case kVocBlockContinuation:
        if (!in.has_format) break;  // nothing says how to play it
        // A continuation has no fields of its own: its whole length is samples, in the format of
        // the last sound block.
        in.data_left_bytes = length;
        return kPageReadPiece;
      case kVocBlockSilence:
        if (length < 3) break;
        in.silence_rate_hz = RateOfTimeConstant(field[2]);
        // The stored count is one less than the real one, so 65,535 means 65,536 frames, which
        // needs more than 16 bits.
        in.silence_left_frames = static_cast<uint32_t>(VocReadLe16(field)) + 1;
        return kPageReadPiece;
      case kVocBlockRepeat:
        if (length < 2 || in.in_repeat) break;  // a repeat inside one plays once
        in.in_repeat = true;
        in.repeat_start = in.next_block;
        // Counts the passes still to come after the first: a value of 2 plays the blocks three
        // times.
        in.repeats_left = VocReadLe16(field);
        if (in.repeats_left == kVocRepeatEndless) in.repeats_left = 0;  // once
        in.repeat_pass = 1;
        in.repeat_pass_heard = false;
        break;
      case kVocBlockEndRepeat:
        if (!in.in_repeat) break;
        // A pass starts in the state the one before left, and what a pass
        // leaves (the format of its last blocks, the extended block still
        // pending) is the same from the second pass on. So from the third
        // pass on every pass hands on the same frames, and one with none
        // would be followed by as many more: up to 65,535 walks over the
        // blocks, with no sound between them where a break is heard.
        if (in.repeats_left > 0 && (in.repeat_pass < 3 || in.repeat_pass_heard)) {
          --in.repeats_left;
          in.next_block = in.repeat_start;
          // The count stops at 3, since only "third or later" matters. With no sound inside, a
          // repeat of 1,000 goes back twice and is given up at the end of the third pass.
          if (in.repeat_pass < 3) ++in.repeat_pass;
          in.repeat_pass_heard = false;
        } else {
          in.in_repeat = false;
        }
        break;
      case kVocBlockExtended: {
        if (length < 4) break;
        const uint16_t channels = field[3] == 1 ? 2 : 1;
        if (field[2] != 0) {
          Fail(error, "cannot convert ",
               "ADPCM-packed sound (the Linux korvconv unpacks it; this one does not)");
          return kPageReadFailed;
        }
        // The 16-bit constant covers all channels together, so stereo halves the rate: 49,536
        // leaves 16,000, giving 16,000 Hz in mono and 8,000 Hz in stereo. The divisor is at least
        // 1.
        const uint32_t divisor = static_cast<uint32_t>(channels) * (65536u - VocReadLe16(field));
        in.extended_rate_hz = 256000000u / divisor;
        in.extended_channels = channels;
        in.extended_pending = true;
        break;
      }
      case kVocBlockNewFormat: {
        if (length < 12) break;
        const uint32_t rate_hz = VocReadLe32(field);
        const uint8_t bits = field[4];
        const uint8_t channels = field[5];
        const uint16_t codec = VocReadLe16(field + 6);
        // Codec and width must agree; a block that says 16-bit PCM but gives 8 bits is refused,
        // since its frame size would be in doubt.
        const bool pcm =
            (codec == kVocCodecPcm8 && bits == 8) || (codec == kVocCodecPcm16 && bits == 16);
        if (!pcm) {
          Fail(error, "cannot convert ", "a sound block neither 8-bit nor 16-bit PCM");
          return kPageReadFailed;
        }
        if (channels != 1 && channels != 2) {
          Fail(error, "cannot convert ", "a sound block neither mono nor stereo");
          return kPageReadFailed;
        }
        if (rate_hz == 0 || rate_hz > kMaxInputRateHz) {
          Fail(error, "cannot convert ", "a sound block with no rate, or beyond 1,000,000 Hz");
          return kPageReadFailed;
        }
        in.rate_hz = rate_hz;
        in.channels = channels;
        in.bits = bits;
        in.has_format = true;
        in.data_left_bytes = samples_bytes;
        return kPageReadPiece;
      }
      default:
        break;  // markers, texts and unknown blocks hold no sound
    }
  }
}

}  // namespace

// Returns fixed strings, so the result can be kept or appended freely. Codes from
// kDosCriticalErrorBase upward are reported together as a disk failure.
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
  PageInputState = PageInput{};
  PageInput& in = PageInputState;
  // Set before the first thing that can fail, because Fail puts this name in every message. Only
  // the pointer is kept.
  in.name = name;
  const uint16_t code = DosOpenFile(name, kDosOpenReadDenyNone, &in.handle);
  if (code != kDosOk) {
    // Marks the input as not open, so that ClosePageInput leaves it alone.
    in.handle = -1;
    Fail(error, "cannot read ", DosErrorText(code));
    return false;
  }
  uint32_t end = 0;
  uint8_t start[kVocSignatureBytes] = {};
  bool cut = false;
  // Seeking to the end yields the file's size, which later limits the WAV data length and ends the
  // walk over VOC blocks.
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
  // A file shorter than the VOC signature may still be a WAV, so a cut read is refused only when
  // even the RIFF header does not fit. The bytes not read stay zero.
  if (cut && in.file_bytes < kWavRiffHeaderBytes) {
    Fail(error, "cannot convert ", "neither a WAV nor a VOC file");
    return false;
  }
  if (!WavHeaderMatches(start)) {
    Fail(error, "cannot convert ", "neither a WAV nor a VOC file");
    return false;
  }
  in.kind = kPageInputWav;
  return OpenWav(error);
}

// The piece points into the shared sample buffer, so its samples hold only until the next call.
PageRead ReadPagePiece(PcmPiece* piece, ShortText* error) {
  PageInput& in = PageInputState;
  for (;;) {
    if (in.silence_left_frames > 0) {
      in.repeat_pass_heard = true;
      return ReadSilence(piece);
    }
    if (in.data_left_bytes > 0) {
      const PageRead read = ReadFrames(piece, error);
      if (read == kPageReadPiece) in.repeat_pass_heard = true;
      // An end here means only that this block is used up; a VOC file goes on to its next one.
      if (read != kPageReadEnd) return read;
    }
    if (in.kind == kPageInputWav) return kPageReadEnd;
    const PageRead next = NextVocSound(error);
    if (next != kPageReadPiece) return next;
    // Finds the samples by counting back from the block's end. A sound block at 26 with length 102
    // ends at 132 and holds 100 sample bytes, so they start at 32. For silence no data is left and
    // the seek goes to the next block.
    if (!SeekTo(in.next_block - in.data_left_bytes, error)) return kPageReadFailed;
  }
}

// May be called again, or after a failed open: the handle is then -1 and nothing is closed.
void ClosePageInput() {
  if (PageInputState.handle >= 0) DosCloseFile(PageInputState.handle);
  PageInputState.handle = -1;
}
