// The CMF format's rules: the header fields as the fixture writes them, and
// the clock divisor of a rate.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/cmf_writer.h"
#include "formats/cmf.h"

namespace {

// Two instruments are written so that the count and the music offset depend on the table: the
// instruments start right behind the header and the music two records later. CmfMusicStart must
// give the same offset from the parts as the header does from its bytes.
TEST(CmfHeader, FieldsReadBackAsWritten) {
  CmfFileParts parts;
  parts.ticks_per_second = 140;
  parts.instruments = {CmfInstrumentRecord({1}), CmfInstrumentRecord({2})};
  parts.events = {{0, CmfEndOfTrack()}};
  const std::string file = BuildCmfFile(parts);
  const uint8_t* header = reinterpret_cast<const uint8_t*>(file.data());
  EXPECT_EQ(file.compare(0, sizeof kCmfSignature, kCmfSignature, sizeof kCmfSignature), 0);
  EXPECT_EQ(CmfInstrumentOffset(header), kCmfHeaderBytes);
  EXPECT_EQ(CmfMusicOffset(header), kCmfHeaderBytes + 2 * kCmfInstrumentRecordBytes);
  EXPECT_EQ(CmfMusicOffset(header), CmfMusicStart(parts));
  EXPECT_EQ(CmfTicksPerSecond(header), 140);
  EXPECT_EQ(CmfInstrumentCount(header), 2);
}

// The expected divisors equal 1193180 divided by the rate with the fraction dropped. At 18 ticks
// that is 66287, too large for 16 bits; at 19 it is 62798.9, kept as 62798. A rate of 0 must be
// refused and not divided by.
TEST(CmfClockDivisor, FitsSixteenBitsFromNineteenTicks) {
  struct Case {
    uint16_t ticks_per_second;
    bool fits;
    uint16_t divisor;
  };
  const Case cases[] = {{0, false, 0},     {1, false, 0},      {18, false, 0},   {19, true, 62798},
                        {96, true, 12428}, {1000, true, 1193}, {65535, true, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks_per_second);
    uint16_t divisor = 0;
    EXPECT_EQ(CmfClockDivisor(c.ticks_per_second, &divisor), c.fits);
    // For a refused rate only the return value is checked, so callers can't count on what divisor
    // holds then.
    if (c.fits) {
      EXPECT_EQ(divisor, c.divisor);
    }
  }
}

}  // namespace
