// The golden register traces of the bundled tunes: every OPL register write
// the CMF sequencer makes for examples/sounds/<tune>.cmf, tick by tick from
// the start of the music to its end, kept in tests/fm/golden/<tune>.trace.
// The hosted FM driver and the resident DOS one run this same sequencer
// (one from rendered frames, one from the timer), so whatever changes what
// either plays shows here as a changed line. After a deliberate change,
// KOR_UPDATE_GOLDEN=1 writes the traces afresh; review their diff before
// committing it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/fm/cmf_sequencer.h"
#include "formats/cmf.h"
#include "platform/far_access.h"
#include "platform/hosted/far_memory_internal.h"
#include "tests/fm/recording_opl_chip.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSounds = fs::path(KOR_SOURCE_DIR) / "examples" / "sounds";
const fs::path kGolden = fs::path(KOR_SOURCE_DIR) / "tests" / "fm" / "golden";
constexpr uint32_t kLongestTuneSeconds = 600;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void AppendWrites(const RecordingOplChip& chip, size_t* taken, uint32_t tick, std::string* trace) {
  const std::vector<OplWrite>& writes = chip.Writes();
  for (; *taken < writes.size(); ++*taken) {
    char line[32];
    snprintf(line, sizeof line, "%u %03X %02X\n", tick, writes[*taken].register_index,
             writes[*taken].value);
    *trace += line;
  }
}

// The trace of a tune as a driver plays it: instruments from the header's
// table, the music from its offset, one sequencer tick at a time.
std::string TraceOf(const std::string& name, const std::string& image) {
  const uint8_t* header = reinterpret_cast<const uint8_t*>(image.data());
  const uint32_t length = static_cast<uint32_t>(image.size());
  EXPECT_EQ(int{JudgeCmfImage(header, length, fm_driver::kMaxInstruments)}, int{kCmfPlayable})
      << name;
  FarMemoryForgetRegions();
  const FarAddress at = FarAddressOf(image.data(), length);
  RecordingOplChip chip;
  CmfSequencer sequencer;
  SequencerInit(&sequencer, &chip, nullptr, nullptr);
  const uint16_t instruments = CmfInstrumentOffset(header);
  const uint16_t music = CmfMusicOffset(header);
  SequencerSetInstruments(&sequencer, FarAdvance(at, instruments), length - instruments,
                          CmfInstrumentCount(header));
  chip.ClearWrites();

  std::string trace = "# OPL register writes of " + name +
                      " as the CMF sequencer makes them: the tick (0: the start of the\n"
                      "# music), the register and the value (hex). Made by golden_trace_test.\n";
  size_t taken = 0;
  SequencerPlay(&sequencer, FarAdvance(at, music), length - music);
  AppendWrites(chip, &taken, 0, &trace);
  const uint32_t limit = kLongestTuneSeconds * CmfTicksPerSecond(header);
  uint32_t tick = 0;
  while (SequencerIsPlaying(&sequencer) && tick < limit) {
    SequencerTick(&sequencer);
    AppendWrites(chip, &taken, ++tick, &trace);
  }
  EXPECT_FALSE(SequencerIsPlaying(&sequencer)) << name << " plays on past " << limit << " ticks";
  char end[64];
  snprintf(end, sizeof end, "# the music ends at tick %u\n", tick);
  return trace + end;
}

std::vector<fs::path> BundledTunes() {
  std::vector<fs::path> tunes;
  for (const fs::directory_entry& entry : fs::directory_iterator(kSounds)) {
    if (entry.path().extension() == ".cmf") tunes.push_back(entry.path());
  }
  std::sort(tunes.begin(), tunes.end());
  return tunes;
}

TEST(GoldenTrace, EveryBundledTuneWritesItsGoldenTrace) {
  const std::vector<fs::path> tunes = BundledTunes();
  ASSERT_FALSE(tunes.empty()) << "no .cmf in " << kSounds;
  const bool update = getenv("KOR_UPDATE_GOLDEN") != nullptr;
  for (const fs::path& tune : tunes) {
    const std::string name = tune.filename().string();
    const fs::path golden = kGolden / (tune.stem().string() + ".trace");
    const std::string trace = TraceOf(name, ReadWhole(tune));
    if (update) {
      std::ofstream(golden, std::ios::binary) << trace;
      continue;
    }
    ASSERT_TRUE(fs::exists(golden))
        << "no golden trace " << golden << " (KOR_UPDATE_GOLDEN=1 writes it)";
    const std::vector<std::string> want = Lines(ReadWhole(golden));
    const std::vector<std::string> got = Lines(trace);
    size_t line = 0;
    while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
    EXPECT_TRUE(line == want.size() && line == got.size())
        << name << ": first difference at line " << line + 1 << " of " << golden << ": wanted \""
        << (line < want.size() ? want[line] : "<end>") << "\", got \""
        << (line < got.size() ? got[line] : "<end>") << "\"";
  }
}

// A trace whose tune is gone would never be checked again.
TEST(GoldenTrace, EveryGoldenTraceHasItsTune) {
  for (const fs::directory_entry& entry : fs::directory_iterator(kGolden)) {
    const fs::path tune = kSounds / (entry.path().stem().string() + ".cmf");
    EXPECT_TRUE(fs::exists(tune)) << entry.path() << " has no tune " << tune;
  }
}

}  // namespace
