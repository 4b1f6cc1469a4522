// The CMF loader: what it hands the driver, and that every refusal comes
// before the step it must precede (no block taken, no clock rate, no
// instruments), with its exact line and errorlevel.
#include "cmfplay/cmf_loader.h"

#include <gtest/gtest.h>

#include "cmfplay/cmf_player.h"
#include "cmfplay/fm_driver_binding.h"
#include "core/bbs_config.h"
#include "platform/dos_services.h"
#include "platform/fake/fake_platform.h"
#include "platform/far_memory.h"
#include "tests/cmfplay/fake_fm_driver.h"
#include "tests/support/fake_machine.h"

namespace {

// SetUp alone leaves these two calls on record, the reset from the scan and the status byte. A
// refusal that still compares equal to this list therefore added no driver call of the loader's
// own.
const std::vector<uint16_t> kBound = {fm_driver::kReset, fm_driver::kSetStatusByte};
// The same list with the clock rate added, for refusals that come after the clock is set but
// before any instruments are handed over.
const std::vector<uint16_t> kClockSet = {fm_driver::kReset, fm_driver::kSetStatusByte,
                                         fm_driver::kSetClockRate};

// Every test starts with a bound driver and an empty page directory, so what a test records beyond
// kBound comes from the loader.
class CmfLoaderTest : public ::testing::Test {
 protected:
  // Tests that try several files call this again in mid-test. It puts the fake machine, the
  // recorded calls and the loader's globals back to their start, so each load is judged alone. The
  // driver has to be installed after PrepareFakePage, which leaves none, and found before
  // FmSetStatusByte has a vector to call.
  void SetUp() override {
    PrepareFakePage(0);
    InstallFakeFmDriver(0x80);
    ASSERT_TRUE(FindFmDriver());
    FmSetStatusByte(&FmStatus);
  }

  // Loads name; the errorlevel of the end, or -1 when the loader returned.
  int Load(const char* name) {
    // music_ is assigned only when the loader returns. After an early end it keeps its previous
    // value, so it means something only when the result is -1.
    return ErrorlevelOf([&] { music_ = LoadCmfFile(name); });
  }

  FarAddress music_ = {0, 0};
};

TEST_F(CmfLoaderTest, HandsClockInstrumentsAndMusicFromTheImage) {
  CmfFixture fixture;
  // These offsets differ from the packed layout, where three records would run from 40 to 88 and
  // the music would follow at once. A loader that computed the positions instead of reading the
  // header fields would fail here. The file comes to 0x90 + 8 = 152 bytes.
  fixture.instrument_count = 3;
  fixture.instrument_offset = 0x30;
  fixture.music_offset = 0x90;
  std::string file = CmfBytes(fixture);
  FakeAddFile("/PAGE/TUNE.CMF", file);
  ASSERT_EQ(Load("TUNE.CMF"), -1);

  EXPECT_EQ(FakeConsoleOutput(), "");
  EXPECT_EQ(FakeOpenHandles(), 0);
  ASSERT_EQ(RecordedFunctions(),
            (std::vector<uint16_t>{fm_driver::kReset, fm_driver::kSetStatusByte,
                                   fm_driver::kSetClockRate, fm_driver::kSetInstruments}));
  const std::vector<FmCall>& calls = FakeFmDriver().calls;
  // The driver gets a divisor of the 1193180 Hz timer clock and not the rate itself: 1193180 / 96
  // is 12428 once the remainder is dropped.
  EXPECT_EQ(calls[2].registers.ax, 1193180 / 96);
  EXPECT_EQ(calls[3].registers.cx, 3);
  EXPECT_EQ(calls[3].registers.dx, CmfImage.segment);
  EXPECT_EQ(calls[3].registers.ax, 0x30);
  EXPECT_EQ(music_.segment, CmfImage.segment);
  EXPECT_EQ(music_.offset, 0x90);
  EXPECT_EQ(CmfImage.offset, 0);
  // The block holds the file byte for byte, and the driver's addresses reach it.
  ASSERT_EQ(CmfImageBytes, file.size());
  EXPECT_EQ(std::string(static_cast<const char*>(FarPointer(CmfImage)), file.size()), file);
  // 0x21 is the byte CmfBytes puts at the start of record 0, so reading it at 0x30 shows that the
  // segment and the header's offset together reach the table.
  EXPECT_EQ(*static_cast<const uint8_t*>(FarPointer(FarAddress{CmfImage.segment, 0x30})), 0x21);
  // For 152 bytes this is 152 / 16 + 1 = 10 paragraphs, or 160 bytes, which is why the next checks
  // can tell the end of the file from the end of the block.
  EXPECT_EQ(FakeLastParagraphRequest(), file.size() / 16 + 1);
  // A driver reading from the image stops at the file's end, not the block's.
  EXPECT_EQ(FarBytesAvailable(CmfImage), file.size());
  EXPECT_EQ(FarBytesAvailable(music_), file.size() - 0x90);
}

// An empty table doesn't skip the step: the fourth call is still made, with a count of 0.
TEST_F(CmfLoaderTest, NoInstrumentsAreHandedOnAsZero) {
  CmfFixture fixture;
  fixture.instrument_count = 0;
  FakeAddFile("/PAGE/TUNE.CMF", CmfBytes(fixture));
  ASSERT_EQ(Load("TUNE.CMF"), -1);
  ASSERT_EQ(FakeFmDriver().calls.size(), 4u);
  EXPECT_EQ(FakeFmDriver().calls[3].registers.cx, 0);
}

TEST_F(CmfLoaderTest, LargestFileLoadsAndOneByteMoreIsRefusedBeforeAnyBlock) {
  CmfFixture fixture;
  // The largest size a 16-bit count can hold. 65535 / 16 + 1 gives 4096 paragraphs, exactly one
  // full segment.
  fixture.total_bytes = 65535;
  FakeAddFile("/PAGE/BIG.CMF", CmfBytes(fixture));
  ASSERT_EQ(Load("BIG.CMF"), -1);
  EXPECT_EQ(CmfImageBytes, 65535);
  EXPECT_EQ(FakeLastParagraphRequest(), 4096);

  // Without a fresh machine the 4096 paragraphs of the first load would still be on record, and
  // the check for 0 below could not show that no block was requested.
  SetUp();
  fixture.total_bytes = 65536;
  FakeAddFile("/PAGE/HUGE.CMF", CmfBytes(fixture));
  EXPECT_EQ(Load("HUGE.CMF"), 0);
  EXPECT_EQ(FakeConsoleOutput(), "Error Loading HUGE.CMF\r\n");
  EXPECT_EQ(FakeLastParagraphRequest(), 0);
  EXPECT_EQ(RecordedFunctions(), kBound);
}

TEST_F(CmfLoaderTest, UnopenableFileIsNamedAsTyped) {
  FakeAddDirectory("/PAGE/SOUNDS");
  FakeAddFile("/PAGE/LOCKED.CMF", CmfBytes(CmfFixture()));
  FakeRefuseOpen("/PAGE/LOCKED.CMF", 5);
  // Three different causes lead to the same line: a name that isn't there, a file whose open is
  // refused with error 5, and a directory. The lower case and the forward slash of the first must
  // come back unchanged.
  const char* names[] = {"sounds/missing.cmf", "LOCKED.CMF", "SOUNDS"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // The machine is not rebuilt between names, so the calls are cleared here and the console text
    // is compared only from where it stood before this load.
    FakeFmDriver().calls.clear();
    size_t before = FakeConsoleOutput().size();
    EXPECT_EQ(Load(name), 0);
    EXPECT_EQ(FakeConsoleOutput().substr(before), std::string("Error Loading ") + name + "\r\n");
    EXPECT_EQ(FakeLastParagraphRequest(), 0);
    EXPECT_TRUE(FakeFmDriver().calls.empty());
  }
}

TEST_F(CmfLoaderTest, RefusedBlockEndsWithOne) {
  CmfFixture fixture;
  fixture.total_bytes = 4000;
  FakeAddFile("/PAGE/TUNE.CMF", CmfBytes(fixture));
  // 4000 bytes need 4000 / 16 + 1 = 251 paragraphs, so 200 free ones are too few.
  FakeSetFreeParagraphs(200);
  EXPECT_EQ(Load("TUNE.CMF"), 1);
  EXPECT_EQ(FakeConsoleOutput(), "Memory Allocation Error\r\n");
  EXPECT_EQ(RecordedFunctions(), kBound);
}

TEST_F(CmfLoaderTest, ReadErrorIsTheRuntimeErrorStop) {
  FakeAddFile("/PAGE/TUNE.CMF", CmfBytes(CmfFixture()));
  // The file opens and its block can be had; only the read fails. Its code 162 becomes both the
  // errorlevel and the number in the message, and the clock rate is never set.
  FakeFailRead("/PAGE/TUNE.CMF", 162);
  EXPECT_EQ(Load("TUNE.CMF"), 162);
  EXPECT_EQ(FakeConsoleOutput(), "Runtime error 162 at 3100:0020.\r\n");
  EXPECT_EQ(RecordedFunctions(), kBound);
}

// Each refusal of a loaded file, with its line and the driver calls made
// before it: none of the loader's for a short file or a slow clock, the
// clock rate but no instruments for a bad count or table.
TEST_F(CmfLoaderTest, RefusalsComeBeforeTheDriverStepTheyGuard) {
  struct Case {
    const char* what;
    CmfFixture fixture;
    const char* line;
    // Points to kBound or kClockSet, which tells how far the loader got before it refused.
    const std::vector<uint16_t>* calls;
  };
  // Starts from the default, playable fixture and applies one change, so a case shows only what
  // makes its file bad.
  auto with = [](auto change) {
    CmfFixture fixture;
    change(&fixture);
    return fixture;
  };
  // The case called empty holds one byte, because a total_bytes of 0 tells CmfBytes to leave the
  // size alone. In the clock cases 18 is the highest rate refused: 1193180 / 18 is 66287, more
  // than 16 bits hold.
  const Case cases[] = {
      {"empty", with([](CmfFixture* f) { f->total_bytes = 1; }), "Error Loading TUNE.CMF\r\n",
       &kBound},
      {"37 bytes", with([](CmfFixture* f) { f->total_bytes = 37; }), "Error Loading TUNE.CMF\r\n",
       &kBound},
      {"18 ticks", with([](CmfFixture* f) { f->ticks_per_second = 18; }),
       "\xFE Error playing TUNE.CMF\r\n", &kBound},
      {"0 ticks", with([](CmfFixture* f) { f->ticks_per_second = 0; }),
       "\xFE Error playing TUNE.CMF\r\n", &kBound},
      {"129 instruments", with([](CmfFixture* f) { f->instrument_count = 129; }),
       "Error: Too many instruments\r\n", &kClockSet},
      {"65535 instruments in a short file", with([](CmfFixture* f) {
         // A full table of 65535 records would make the file 1048608 bytes, and size is judged
         // before the count. Cutting it to 200 bytes lets the count be the reason.
         f->instrument_count = 65535;
         f->total_bytes = 200;
       }),
       "Error: Too many instruments\r\n", &kClockSet},
      {"table past the end", with([](CmfFixture* f) {
         // CmfBytes grows the file to hold whatever the offsets name, so it is the cut to 200
         // bytes that leaves the table at 65280 outside.
         f->instrument_offset = 0xFF00;
         f->total_bytes = 200;
       }),
       "Error Loading TUNE.CMF\r\n", &kClockSet},
      {"last record cut", with([](CmfFixture* f) {
         // Four records after the 40-byte header end at 104, and the file stops at 103.
         f->instrument_count = 4;
         f->total_bytes = 40 + 4 * 16 - 1;
       }),
       "Error Loading TUNE.CMF\r\n", &kClockSet},
      {"music past the end", with([](CmfFixture* f) {
         f->music_offset = 0x8000;
         f->total_bytes = 200;
       }),
       "Error Loading TUNE.CMF\r\n", &kClockSet},
      {"music at the end", with([](CmfFixture* f) {
         // One record ends at 56, where the music should start and the file also ends. The table
         // fits, but the music offset must lie below the file size, not equal it.
         f->music_bytes = 0;
         f->instrument_count = 1;
       }),
       "Error Loading TUNE.CMF\r\n", &kClockSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    FakeAddFile("/PAGE/TUNE.CMF", CmfBytes(c.fixture));
    EXPECT_EQ(Load("TUNE.CMF"), 0);
    EXPECT_EQ(FakeConsoleOutput(), c.line);
    EXPECT_EQ(RecordedFunctions(), *c.calls);
    EXPECT_EQ(FakeOpenHandles(), 0);
  }
}

// Judges bare bytes, with no fake machine or driver. The cases with two faults at once fix the
// order of the tests: too short, then the clock, then the count, then the offsets.
TEST(CmfImageVerdictTest, FirstFailureInLoadingOrder) {
  struct Case {
    const char* what;
    CmfFixture fixture;
    CmfImageVerdict verdict;
  };
  auto with = [](auto change) {
    CmfFixture fixture;
    change(&fixture);
    return fixture;
  };
  const Case cases[] = {
      {"plain", CmfFixture(), kCmfPlayable},
      {"empty table past the end", with([](CmfFixture* f) {
         // Even a table of no records must start within the file: 39 lies beyond the end at 38.
         // The music at 37 is inside, so the table offset alone decides.
         f->instrument_count = 0;
         f->instrument_offset = 39;
         f->music_offset = 37;
         f->music_bytes = 0;
         f->total_bytes = 38;
       }),
       kCmfOutsideFile},
      {"38 bytes, empty table at the end, music in the header", with([](CmfFixture* f) {
         // The smallest size accepted, since 37 bytes are refused as too short. An empty table may
         // start exactly at the end, while the music needs at least one byte, here the last one.
         f->instrument_count = 0;
         f->instrument_offset = 38;
         f->music_offset = 37;
         f->music_bytes = 0;
         f->total_bytes = 38;
       }),
       kCmfPlayable},
      {"128 instruments", with([](CmfFixture* f) { f->instrument_count = 128; }), kCmfPlayable},
      {"19 ticks", with([](CmfFixture* f) { f->ticks_per_second = 19; }), kCmfPlayable},
      {"short and slow", with([](CmfFixture* f) {
         f->ticks_per_second = 0;
         f->total_bytes = 20;
       }),
       kCmfTooShort},
      {"slow and too many", with([](CmfFixture* f) {
         f->ticks_per_second = 5;
         f->instrument_count = 200;
       }),
       kCmfNoClockDivisor},
      {"too many and outside", with([](CmfFixture* f) {
         // Music at 65535 would grow the fixture to 65543 bytes and turn the verdict into too
         // large. At 4096 bytes the file still holds all 129 records, which end at 2104.
         f->instrument_count = 129;
         f->music_offset = 0xFFFF;
         f->total_bytes = 0x1000;  // the file itself fits a segment
       }),
       kCmfTooManyInstruments},
      {"table ends exactly at the end, music inside", with([](CmfFixture* f) {
         // 50 + 2 * 16 = 82, the file size, so a table may end exactly where the file does. The
         // music may also lie before the table.
         f->instrument_count = 2;
         f->instrument_offset = 50;
         f->music_offset = 40;
         f->music_bytes = 10;
         f->total_bytes = 82;
       }),
       kCmfPlayable},
      {"table one byte past", with([](CmfFixture* f) {
         // One byte further on the table ends at 83 in a file of 82.
         f->instrument_count = 2;
         f->instrument_offset = 51;
         f->music_offset = 40;
         f->music_bytes = 10;
         f->total_bytes = 82;
       }),
       kCmfOutsideFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = CmfBytes(c.fixture);
    EXPECT_EQ(int{JudgeCmfImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                fm_driver::kMaxInstruments)},
              int{c.verdict});
  }
}

// Size comes first: a longer image is refused whatever its header says.
TEST(CmfImageVerdictTest, MoreThanOneSegmentIsTooLarge) {
  struct Case {
    size_t total_bytes;
    uint16_t ticks_per_second;
    CmfImageVerdict verdict;
  };
  // The last case has a clock rate that would be refused on its own, so its verdict shows that the
  // size is looked at first.
  const Case cases[] = {
      {0xFFFF, 96, kCmfPlayable},
      {0x10000, 96, kCmfTooLarge},
      {0x10000, 0, kCmfTooLarge},
  };
  for (const Case& c : cases) {
    CmfFixture fixture;
    fixture.total_bytes = c.total_bytes;
    fixture.ticks_per_second = c.ticks_per_second;
    const std::string bytes = CmfBytes(fixture);
    EXPECT_EQ(int{JudgeCmfImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                fm_driver::kMaxInstruments)},
              int{c.verdict})
        << c.total_bytes;
  }
}

}  // namespace
