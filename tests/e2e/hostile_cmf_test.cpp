// korcplay against CMF files that anyone with access to the BBS directory
// could leave there: too short for the header, pointing past their own end,
// with instrument counts and clock rates at and beyond their limits, music
// that never says it ends, or music that starts in the middle of an event.
// Each must end with its exact line and errorlevel, and none may hang.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures/cmf_writer.h"
#include "tests/support/process_runner.h"

namespace {

using namespace std::string_literals;

const std::string kBanner = CmfPlayerBanner();
const std::string kExpired = MarkedLine("Tune/Timer Expired : Exiting at Errorlevel 0");
const std::string kLoadError = PlainLine("Error Loading PAGE.CMF");
const std::string kPlayError = MarkedLine("Error playing PAGE.CMF");
const std::string kTooMany = PlainLine("Error: Too many instruments");

std::string Instrument() {
  return CmfInstrumentRecord({0x21, 0x21, 0x12, 0x00, 0xF2, 0xF2, 0x14, 0x14, 0x00, 0x00, 0x06});
}

// A short tune: one note for a tenth of a second, then the end of track.
CmfFileParts ShortTune() {
  CmfFileParts parts;
  parts.instruments = {Instrument()};
  parts.events = {{0, CmfProgramChange(0, 0)},
                  {0, CmfNoteOn(0, 60, 100)},
                  {10, CmfNoteOff(0, 60)},
                  {0, CmfEndOfTrack()}};
  return parts;
}

std::string WithField(std::string file, size_t offset, uint16_t value) {
  file[offset] = static_cast<char>(value & 0xFF);
  file[offset + 1] = static_cast<char>(value >> 8);
  return file;
}

struct Case {
  std::string what;
  std::string file;
  std::string line;  // after the banner
};

class HostileCmf : public ::testing::Test {
 protected:
  void SetUp() override { root_ = MakeTempBbs(0); }
  void TearDown() override { RemoveTree(root_); }

  RunResult Play(const std::string& file) {
    WriteFileBytes(root_ + "/page/PAGE.CMF", file);
    RunOptions options;
    options.program = BuildPath("korcplay");
    options.arguments = {"PAGE.CMF"};
    options.environment = {"KOR=" + root_ + "/bbs", "LC_ALL=C", "SDL_AUDIODRIVER=disk",
                           "SDL_DISKAUDIOFILE=" + root_ + "/out.raw", "SDL_DISKAUDIODELAY=0"};
    options.working_directory = root_ + "/page";
    options.timeout_ms = 20000;
    return RunProgram(options);
  }

  void PlayEach(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      RunResult run = Play(c.file);
      EXPECT_FALSE(run.timed_out);
      EXPECT_EQ(run.output, kBanner + c.line);
      EXPECT_EQ(run.exit_code, 0);
    }
  }

  std::string root_;
};

TEST_F(HostileCmf, HeadersTooShortOrPointingPastTheEndAreRefused) {
  const std::string tune = BuildCmfFile(ShortTune());
  const uint32_t size = static_cast<uint32_t>(tune.size());
  std::vector<Case> cases;
  for (size_t cut : {0, 1, 6, 14, 36, 37}) {
    cases.push_back({"cut to " + std::to_string(cut) + " bytes", tune.substr(0, cut), kLoadError});
  }
  CmfFileParts music_outside = ShortTune();
  music_outside.music_offset = 0xFFFF;
  CmfFileParts table_outside = ShortTune();
  table_outside.instrument_offset = 0xFFF0;
  cases.push_back({"music offset 0xFFFF", BuildCmfFile(music_outside), kLoadError});
  cases.push_back({"music offset at the end of the file", WithField(tune, 8, size), kLoadError});
  cases.push_back({"instrument offset 0xFFF0", BuildCmfFile(table_outside), kLoadError});
  cases.push_back(
      {"instrument table running 1 byte past the end", WithField(tune, 6, size - 15), kLoadError});
  cases.push_back({"38 bytes whose offsets point at themselves",
                   WithField(WithField(tune.substr(0, 38), 6, 0), 8, 37), kExpired});
  PlayEach(cases);
}

TEST_F(HostileCmf, InstrumentCountsAndClockRatesAtTheirLimits) {
  struct Variant {
    const char* what;
    uint16_t count;
    size_t records;
    uint16_t ticks_per_second;
    std::string line;
  };
  const Variant variants[] = {
      {"no instruments: the built-in set", 0, 0, 96, kExpired},
      {"128 instruments", 128, 128, 96, kExpired},
      {"129 instruments", 129, 129, 96, kTooMany},
      {"65535 instruments, far more than the file holds", 65535, 1, 96, kTooMany},
      {"tempo 0", 1, 1, 0, kPlayError},
      {"tempo 18", 1, 1, 18, kPlayError},
      {"tempo 19: the slowest clock that has a divisor", 1, 1, 19, kExpired},
      {"tempo 65535", 1, 1, 65535, kExpired},
  };
  std::vector<Case> cases;
  for (const Variant& v : variants) {
    CmfFileParts parts = ShortTune();
    parts.instruments.assign(v.records, Instrument());
    parts.instrument_count = v.count;
    parts.ticks_per_second = v.ticks_per_second;
    cases.push_back({v.what, BuildCmfFile(parts), v.line});
  }
  PlayEach(cases);
}

TEST_F(HostileCmf, MusicWithoutAnEndOrStartingInsideAnEventPlaysToTheEndOfItsData) {
  CmfFileParts no_end = ShortTune();
  no_end.events.pop_back();
  CmfFileParts running_at_start = ShortTune();
  running_at_start.events.insert(running_at_start.events.begin(), CmfEvent{0, "\x3C\x64"s});
  CmfFileParts only_running_status;
  only_running_status.instruments = {Instrument()};
  only_running_status.events = {{0, "\x3C\x64"s}, {5, "\x3C\x00"s}};
  const std::vector<Case> cases = {
      {"no end-of-track event", BuildCmfFile(no_end), kExpired},
      {"cut inside its last event", BuildCmfFileCutInsideLastEvent(no_end), kExpired},
      {"running status at the very start", BuildCmfFile(running_at_start), kExpired},
      {"nothing but running-status data", BuildCmfFile(only_running_status), kExpired},
      {"music data of one byte", BuildCmfFile(CmfFileParts{}) + "\x00"s, kExpired},
  };
  PlayEach(cases);
}

// The file ends inside a delta time. The music must end where the file's
// bytes end; the bytes of the memory block behind the file (the block is
// rounded up to whole paragraphs and one more) are not music. Read on into
// them, the delta completes as about 2,130,000 ticks: six hours of silence
// on a page without a time limit.
TEST_F(HostileCmf, MusicCutInsideADeltaTimeEndsAtTheEndOfTheFile) {
  CmfFileParts no_end = ShortTune();
  no_end.events.pop_back();
  PlayEach({{"a delta time cut by the end of the data", BuildCmfFile(no_end) + "\x81\x82\x83"s,
             kExpired}});
}

}  // namespace
