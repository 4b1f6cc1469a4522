// Writes the seed corpus of the fuzz targets, one folder per target, from
// the same fixture writers the tests use, so no binary seed is kept in the
// repository. Usage: write_fuzz_seeds <directory>
//
// The seeds are small but reach every part of each reader: every VOC block
// type and codec, repeats (endless too), buffer-sized files that the stream
// cuts, converter inputs (WAV and VOC) of each format and each refusal, CMF
// files with each kind of event and each refusal, and texts of the number,
// node and path rules.
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures/cmf_writer.h"
#include "fixtures/voc_writer.h"
#include "fixtures/wav_writer.h"

namespace {

using namespace std::string_literals;

// Builds small VOC, WAV, CMF and text inputs in memory and writes each one as a file of its own.
// The list functions return named byte strings, WriteSeeds turns one list into one folder, and
// main pairs the lists with the folders. The VOC lists build on each other: VocChains gives bare
// block chains, VocFiles puts a file header in front of them, and PageInputs puts a choice byte in
// front of those files. A new chain therefore turns up in three folders. No state is shared, so
// the lists can be built in any order.
struct Seed {
  std::string name;
  // Holds raw bytes with their length, so zero bytes inside a seed are kept; going through a C
  // string would cut the seed at the first one.
  std::string bytes;
};

// Writes the seeds in list order and stops at the first one that fails, leaving the files already
// written in place. An empty list still makes the folder and counts as success.
bool WriteSeeds(const std::string& directory, const std::vector<Seed>& seeds) {
  // The result is not looked at: a folder left by an earlier run is fine, and one that could not
  // be made shows up when fopen fails. Just the last level of the path is made, so the parent must
  // exist.
  mkdir(directory.c_str(), 0755);
  for (const Seed& seed : seeds) {
    const std::string path = directory + "/" + seed.name;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = fwrite(seed.bytes.data(), 1, seed.bytes.size(), file) == seed.bytes.size();
    // fclose stands first so that the file is closed even after a short write. It also flushes the
    // buffered bytes, so a disk that fills up may be noticed only here.
    if (fclose(file) != 0 || !written) return false;
  }
  return true;
}

// Block chains reaching every block type and codec of the decoder.
std::vector<Seed> VocChains() {
  // One tone serves the 8-bit seeds, with substr taking shorter pieces where a repeated block
  // should stay small.
  const std::string pcm = VocTone8Data(300, 8000, 440.0);
  const std::string adpcm(120, '\x5A');
  // The chains carry no file header. The 8-bit sound blocks take a time constant of 256 - 1000000
  // / rate, so 156 stands for 10000 Hz and VocTimeConstantFor(8000) gives 131. A repeat count is
  // one less than the number of passes: 2 plays three times, while 0xFFFF marks an endless repeat.
  // The ADPCM sounds begin with one 0x80 byte, which the continuation block does not repeat.
  // cut_block claims 5000 bytes but holds 3, and has no terminator after it.
  return {
      {"sound_pcm8", VocSoundBlock(VocTimeConstantFor(8000), 0, pcm) + VocTerminator()},
      {"adpcm4_continued",
       VocSoundBlock(156, 1, "\x80"s + adpcm) + VocContinuationBlock(adpcm) + VocTerminator()},
      {"adpcm26", VocSoundBlock(156, 2, "\x80"s + adpcm) + VocTerminator()},
      {"adpcm2", VocSoundBlock(156, 3, "\x80"s + adpcm) + VocTerminator()},
      {"silence_marker_text", VocSilenceBlock(400, 156) + VocMarkerBlock(7) + VocTextBlock("page") +
                                  VocSoundBlock(156, 0, pcm) + VocTerminator()},
      {"repeat_three", VocRepeatBlock(2) + VocSoundBlock(156, 0, pcm.substr(0, 50)) +
                           VocEndRepeatBlock() + VocTerminator()},
      {"repeat_endless",
       VocRepeatBlock(0xFFFF) + VocSilenceBlock(10, 156) + VocEndRepeatBlock() + VocTerminator()},
      {"repeat_nested", VocRepeatBlock(1) + VocRepeatBlock(1) + VocMarkerBlock(2) +
                            VocSoundBlock(156, 0, pcm.substr(0, 20)) + VocEndRepeatBlock() +
                            VocEndRepeatBlock() + VocTerminator()},
      {"extended_stereo", VocExtendedBlock(VocTimeConstant16For(11025, 2), 0, 1) +
                              VocSoundBlock(0, 0, pcm) + VocTerminator()},
      {"new_format_pcm16_stereo",
       VocNewFormatBlock(11025, 16, 2, 4, VocPcm16Data({0, 1000, -1000, 32767, -32768, 5})) +
           VocTerminator()},
      {"new_format_alaw", VocNewFormatBlock(8000, 8, 1, 6, pcm) + VocTerminator()},
      {"new_format_mulaw", VocNewFormatBlock(8000, 8, 1, 7, pcm) + VocTerminator()},
      {"new_format_adpcm", VocNewFormatBlock(22050, 4, 1, 1, "\x80"s + adpcm) + VocTerminator()},
      {"unknown_type_and_codec", VocBlock(200, "abcdef") + VocNewFormatBlock(8000, 8, 1, 5, pcm) +
                                     VocSoundBlock(156, 9, pcm) + VocTerminator()},
      {"cut_block", VocSoundBlock(156, 0, pcm) + VocRawBlock(2, 5000, "xyz")},
  };
}

// The chains come first, each behind a plain header, followed by files that test sizes and the
// header itself, which a bare chain cannot do.
std::vector<Seed> VocFiles() {
  std::vector<Seed> seeds;
  for (const Seed& chain : VocChains())
    seeds.push_back({chain.name, VocFileHeader() + chain.bytes});
  seeds.push_back({"many_buffers", VocToneFile(3.5, 11025, 9000)});
  seeds.push_back({"one_full_buffer", VocFileHeader() + VocToneChain(1.5, 22050, 32768, false)});
  // The argument moves the start of the data to byte 200, so a reader that assumes the usual
  // header length would begin inside the padding.
  seeds.push_back({"header_padded", VocFileHeader(200) + VocToneChain(0.05)});
  // 0xFFF0 is 65520, far beyond the end of this short file, so the header points at data that is
  // not there.
  seeds.push_back({"data_offset_past_end", VocFileHeader(0xFFF0) + VocToneChain(0.01)});
  // The block states a length of 32765 but just 64 bytes follow, which keeps the seed small while
  // the reader still sees the large number.
  seeds.push_back({"too_big", VocFileHeader() + VocRawBlock(1, 32765, std::string(64, 'x'))});
  // Block type 0 is the terminator, so eight zero bytes are eight terminators in a row and the
  // file has no sound.
  seeds.push_back({"only_terminators", VocFileHeader() + std::string(8, '\0')});
  return seeds;
}

// Inputs of the converter, each behind the byte that chooses its command
// line (page_conversion_fuzz.cpp): WAV files of each format and each
// refusal, the VOC files above and VOC sounds of every block it reads.
std::vector<Seed> PageInputs() {
  // Bits of the choice byte, which must match the way page_conversion_fuzz.cpp takes it apart.
  // Bits 0 and 1 are flags, a rate number sits from bit 2 upwards, and bits 5 to 7 are flags
  // again. A rate number may go up to 7, since 7 << 2 is 28 and 8 << 2 would be 0x20, the bit of
  // kReplaceOld. kRate44100 is 5 << 2, or 20.
  enum : uint8_t {
    kDefault = 0x00,
    kSixteenBits = 0x01,
    kStereo = 0x02,
    kRate4000 = 1 << 2,
    kRate44100 = 5 << 2,
    kReplaceOld = 0x20,
    kQuiet = 0x40,
    kSmallDisk = 0x80,
  };
  // Takes an int because joining two flags with | gives one: kSixteenBits | kStereo is 3. The
  // count of 1 makes a real byte even for kDefault, where a zero byte read as a C string would
  // give an empty one and shift the file to the front.
  auto choice = [](int bits) { return std::string(1, static_cast<char>(bits)); };
  const std::string tone8 = VocTone8Data(2000, 8000, 440.0);
  // Eight samples of 16 bits. The seeds repeat them so that the frames come out whole: twice for
  // stereo gives 8 frames, three times for six channels gives 24 samples, or 4 frames.
  const std::string tone16 = VocPcm16Data({0, 12000, 24000, 12000, 0, -12000, -24000, -12000});
  const std::string list = WavChunk("LIST", "abc");  // odd: padded
  // Most of the WAV seeds bend one rule each: the order of the chunks, a missing chunk, the format
  // number or a stated length. wav_format_cut promises 16 format bytes and holds 3.
  // wav_data_past_end states 0xFFFFFFF0 bytes, so adding a file position of 16 or more to it
  // passes the 32-bit range.
  std::vector<Seed> seeds = {
      {"wav_pcm8_mono", choice(kDefault) + WavPcmFile(8000, 1, 8, tone8)},
      {"wav_pcm16_stereo_44100", choice(kDefault) + WavPcmFile(44100, 2, 16, tone16 + tone16)},
      {"wav_pcm16_to_stereo16", choice(kSixteenBits | kStereo) + WavPcmFile(11025, 1, 16, tone16)},
      {"wav_list_first_4000", choice(kRate4000) + WavFile(list + WavFormatChunk(1, 1, 22050, 8) +
                                                          WavChunk("data", tone8))},
      {"wav_extensible_pcm",
       choice(kRate44100) +
           WavFile(WavExtensibleFormatChunk(1, 2, 48000, 16) + WavChunk("data", tone16))},
      {"wav_extensible_float", choice(kDefault) + WavFile(WavExtensibleFormatChunk(3, 1, 8000, 16) +
                                                          WavChunk("data", tone16))},
      {"wav_float",
       choice(kDefault) + WavFile(WavFormatChunk(3, 1, 8000, 32) + WavChunk("data", tone16))},
      {"wav_six_channels", choice(kDefault) + WavPcmFile(8000, 6, 16, tone16 + tone16 + tone16)},
      {"wav_no_rate", choice(kDefault) + WavPcmFile(0, 1, 8, tone8)},
      {"wav_data_first",
       choice(kDefault) + WavFile(WavChunk("data", tone8) + WavFormatChunk(1, 1, 8000, 8))},
      {"wav_no_data", choice(kDefault) + WavFile(WavFormatChunk(1, 1, 8000, 8) + list)},
      {"wav_format_cut", choice(kDefault) + WavFile(WavRawChunk("fmt ", 16, "\x01\x00\x01"s))},
      {"wav_data_past_end", choice(kReplaceOld) + WavFile(WavFormatChunk(1, 2, 22050, 8) +
                                                          WavRawChunk("data", 0xFFFFFFF0, tone8))},
      {"wav_small_disk", choice(kSmallDisk) + WavPcmFile(22050, 1, 8, std::string(60000, '\x90'))},
      {"voc_every_block",
       choice(kQuiet) + VocFileHeader() + VocSoundBlock(131, 0, tone8.substr(0, 100)) +
           VocContinuationBlock(tone8.substr(100, 50)) + VocSilenceBlock(30, 131) +
           VocMarkerBlock(7) + VocTextBlock("hi") + VocRepeatBlock(2) +
           VocSoundBlock(131, 0, tone8.substr(0, 30)) + VocEndRepeatBlock() +
           VocNewFormatBlock(8000, 8, 1, 0, tone8.substr(0, 20)) +
           VocNewFormatBlock(16000, 16, 2, 4, tone16) + VocTerminator()},
      {"voc_extended_stereo", choice(kStereo) + VocFileHeader() +
                                  VocExtendedBlock(VocTimeConstant16For(11025, 2), 0, 1) +
                                  VocSoundBlock(0, 0, tone8) + VocTerminator()},
      {"voc_endless_repeat", choice(kDefault) + VocFileHeader() + VocRepeatBlock(0xFFFF) +
                                 VocSilenceBlock(100, 156) + VocEndRepeatBlock() + VocTerminator()},
      {"voc_adpcm",
       choice(kDefault) + VocFileHeader() + VocSoundBlock(156, 1, tone8) + VocTerminator()},
      {"voc_long_tone", choice(kSixteenBits) + VocToneFile(2.0, 22050, 9000)},
  };
  // The files for the stream reader are used again here with the default choices, so a seed added
  // to VocChains or VocFiles also reaches the converter.
  for (const Seed& file : VocFiles())
    seeds.push_back({"voc_" + file.name, choice(kDefault) + file.bytes});
  return seeds;
}

// Builds one complete tune and derives most of the other seeds from copies of it, each with one
// thing changed, so that a reader gets as far as the changed part before it meets anything odd.
std::vector<Seed> CmfFiles() {
  CmfFileParts parts;
  parts.instruments = {CmfInstrumentRecord({0x01, 0x11, 0x4F, 0x00, 0xF1, 0xF2, 0x53, 0x74}),
                       CmfInstrumentRecord({0x21, 0x21, 0x10, 0x00, 0xA3, 0xA3})};
  // Each entry is a delay in ticks since the event before it, then the event's bytes; the delays
  // add up to 35 ticks. Order matters twice. The entry without a status byte relies on the 0x90
  // just before it, and the notes on channels 11 and 15 lie between controller 0x67 set to 1 and
  // back to 0, the stretch in which rhythm mode is on.
  parts.events = {{0, CmfProgramChange(0, 1)},
                  {0, CmfNoteOn(0, 60, 100)},
                  {10, CmfController(0, 0x66, 3)},
                  {0, CmfController(0, 0x68, 16)},
                  {10, CmfNoteOff(0, 60)},
                  {0, "\x90\x40\x60"s},
                  {5, "\x40\x00"s},  // running status: a note off by velocity 0
                  {0, CmfPitchBend(1, 0x2000)},
                  {0, CmfSysEx("\x01\x02\x03"s)},
                  {0, CmfMetaEvent(0x01, "text")},
                  {4, CmfController(0, 0x67, 1)},
                  {0, CmfNoteOn(11, 36, 127)},
                  {0, CmfNoteOn(15, 42, 90)},
                  {6, CmfController(0, 0x67, 0)},
                  {0, CmfEndOfTrack()}};
  std::vector<Seed> seeds = {{"events", BuildCmfFile(parts)}};

  // Dropping the last entry removes the end of track, so that event must stay last in parts. The
  // same copy serves cut_inside_delta, whose three added bytes each have the top bit set and so
  // promise another byte of the delay that does not come.
  CmfFileParts no_end = parts;
  no_end.events.pop_back();
  seeds.push_back({"no_end_of_track", BuildCmfFile(no_end)});
  seeds.push_back({"cut_inside_last_event", BuildCmfFileCutInsideLastEvent(parts)});
  // The music ends inside a delta time: it must end with the file's bytes.
  seeds.push_back({"cut_inside_delta", BuildCmfFile(no_end) + "\x81\x82\x83"s});
  CmfFileParts running = parts;
  // 0x3C is below 0x80 and so is a data byte, and as the first event it has no earlier status to
  // lean on.
  running.events.insert(running.events.begin(), CmfEvent{0, "\x3C\x40"s});
  seeds.push_back({"running_status_at_start", BuildCmfFile(running)});
  CmfFileParts built_in = parts;
  built_in.instruments.clear();
  seeds.push_back({"built_in_instruments", BuildCmfFile(built_in)});
  // Two neighbouring low values and the largest a 16-bit field can hold. The value goes into the
  // seed's name, as in ticks_18.
  for (uint16_t ticks : {uint16_t{18}, uint16_t{19}, uint16_t{65535}}) {
    CmfFileParts clock = parts;
    clock.ticks_per_second = ticks;
    seeds.push_back({"ticks_" + std::to_string(ticks), BuildCmfFile(clock)});
  }
  CmfFileParts many = parts;
  // Sets the stated count alone; the list still has its two instruments, so the count and the
  // records disagree.
  many.instrument_count = 129;
  seeds.push_back({"count_129", BuildCmfFile(many)});
  CmfFileParts outside = parts;
  // 0xF000 is 61440, well past the end of this small file.
  outside.music_offset = 0xF000;
  seeds.push_back({"music_past_end", BuildCmfFile(outside)});
  seeds.push_back({"example_tune", MakeExampleCmfTune()});
  // Cut after 37 bytes, whatever the length of the full file.
  seeds.push_back({"short_header", BuildCmfFile(parts).substr(0, 37)});
  return seeds;
}

// The first five are numbers: 2147483648 is one more than a signed 32-bit number can hold, and
// $FFFFFFFF has all 32 bits set. The rest are two lines, a path that may be relative, absolute or
// empty, then an absolute directory. In dots the path climbs three levels from /a/b, which has
// just two.
std::vector<Seed> Texts() {
  return {{"decimal", "7"},
          {"spaces_sign", "  -12"},
          {"hex", "$FFFFFFFF"},
          {"trailing_space", "7 "},
          {"too_big", "2147483648"},
          {"relative_kor", "bbs/../sys/./x \n/home/line"},
          {"absolute_kor", "/srv/bbs\n/var/line"},
          {"dots", "../../..\n/a/b"},
          {"empty_kor", "\n/cwd/of/page"}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: write_fuzz_seeds <directory>\n");
    return 2;
  }
  const std::string root = argv[1];
  // Made before the target folders, because WriteSeeds makes one level and would fail without this
  // one.
  mkdir(root.c_str(), 0755);
  // The && chain stops at the first folder that fails, so the message below is about that failure
  // and later folders are not written. The chain target gets the blocks without a header, the
  // stream target the same blocks as files.
  bool written = WriteSeeds(root + "/voc_stream_fuzz", VocFiles()) &&
                 WriteSeeds(root + "/voc_chain_fuzz", VocChains()) &&
                 WriteSeeds(root + "/page_conversion_fuzz", PageInputs()) &&
                 WriteSeeds(root + "/cmf_music_fuzz", CmfFiles()) &&
                 WriteSeeds(root + "/text_rules_fuzz", Texts());
  if (!written) {
    perror("write_fuzz_seeds");
    return 1;
  }
  return 0;
}
