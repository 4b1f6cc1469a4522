// The binding to the resident FM driver: which vectors the scan looks at and
// which match it takes, and what each driver function is handed.
#include "cmfplay/fm_driver_binding.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "platform/far_memory.h"
#include "tests/cmfplay/fake_fm_driver.h"

namespace {

// Works on the binding alone, without the BBS files or player globals that PrepareFakePage sets
// up.
class FmBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeReset();
    ResetFakeFmDriver();
    // The binding's vector is a global and would otherwise carry over from the test or case
    // before.
    FmDriverVector = 0;
  }
};

TEST_F(FmBindingTest, ScanCoversVectors128To191Only) {
  struct Case {
    int vector;
    bool found;
  };
  // The scan covers 0x80 to 0xBF. The cases take both ends, one vector in between and the nearest
  // neighbour outside each end.
  const Case cases[] = {{127, false}, {128, true}, {160, true}, {191, true}, {192, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vector);
    SetUp();
    InstallFakeFmDriver(static_cast<uint8_t>(c.vector));
    EXPECT_EQ(FindFmDriver(), c.found);
    if (c.found) {
      EXPECT_EQ(FmDriverVector, c.vector);
      // The scan compares signatures without calling anything; only the match is called, once,
      // with the reset.
      ASSERT_EQ(FakeFmDriver().calls.size(), 1u);
      EXPECT_EQ(FakeFmDriver().calls[0].vector, c.vector);
      EXPECT_EQ(FakeFmDriver().calls[0].registers.bx, fm_driver::kReset);
    } else {
      EXPECT_TRUE(FakeFmDriver().calls.empty());
    }
  }
}

// The higher vector is installed first, so the result follows the scan's order and not the order
// of installation.
TEST_F(FmBindingTest, LowestOfTwoMatchesWins) {
  InstallFakeFmDriver(0xB0);
  InstallFakeFmDriver(0x90);
  EXPECT_TRUE(FindFmDriver());
  EXPECT_EQ(FmDriverVector, 0x90);
  ASSERT_EQ(FakeFmDriver().calls.size(), 1u);
  EXPECT_EQ(FakeFmDriver().calls[0].vector, 0x90);
}

// The driver at 0x82 would answer its reset with 0, but the scan stops at the first signature that
// matches and doesn't go on after a refusal.
TEST_F(FmBindingTest, FailedResetAtFirstMatchMeansNotLoaded) {
  InstallFakeFmDriver(0x81);
  InstallFakeFmDriver(0x82);
  FakeFmDriver().reset_answer[0x81] = 1;
  EXPECT_FALSE(FindFmDriver());
  ASSERT_EQ(FakeFmDriver().calls.size(), 1u);
  EXPECT_EQ(FakeFmDriver().calls[0].vector, 0x81);
}

TEST_F(FmBindingTest, SignatureWithNothingAnsweringIsNotLoaded) {
  // Sets the signature without a handler behind it. It still counts as the first match, so the
  // working driver at 0x85 is never reached.
  FakeSetVectorSignature(0x80, fm_driver::kSignatureOffset, "FMDRV");
  InstallFakeFmDriver(0x85);
  EXPECT_FALSE(FindFmDriver());
  EXPECT_TRUE(FakeFmDriver().calls.empty());
}

TEST_F(FmBindingTest, SignatureMustMatchExactly) {
  const char* near_misses[] = {"fmdrv", "FMDR", "XFMDRV", ""};
  for (const char* signature : near_misses) {
    SCOPED_TRACE(signature);
    SetUp();
    InstallFakeFmDriver(0x80, signature);
    EXPECT_FALSE(FindFmDriver());
    EXPECT_TRUE(FakeFmDriver().calls.empty());
  }
  SetUp();
  // Only the five characters of the signature are compared, so text after them does no harm, while
  // a shifted, shortened or lower case one fails above.
  InstallFakeFmDriver(0x80, "FMDRV and more");
  EXPECT_TRUE(FindFmDriver());
}

TEST_F(FmBindingTest, UnmappedHandlerSegmentNeverMatches) {
  EXPECT_FALSE(FmSignatureInSegment(0));
  EXPECT_FALSE(FmSignatureInSegment(0xFFFF));
  EXPECT_FALSE(FindFmDriver());  // every vector 0:0
}

// The divisor must fit the 16 bits of AX. 1193180 / 18 is 66287 and doesn't fit, and a rate of 0
// has no divisor, so neither call reaches the driver. 1193180 / 19 is 62798, the single clock call
// recorded.
TEST_F(FmBindingTest, ClockRateGoesAsDivisorInAxAndNeverBelowNineteen) {
  InstallFakeFmDriver(0x80);
  ASSERT_TRUE(FindFmDriver());
  FmSetClockRate(18);
  FmSetClockRate(0);
  FmSetClockRate(19);
  ASSERT_EQ(RecordedFunctions(),
            (std::vector<uint16_t>{fm_driver::kReset, fm_driver::kSetClockRate}));
  EXPECT_EQ(FakeFmDriver().calls[1].registers.ax, 62798);
}

TEST_F(FmBindingTest, AddressesGoAsSegmentInDxOffsetInAx) {
  InstallFakeFmDriver(0x80);
  ASSERT_TRUE(FindFmDriver());
  // Static because the fake driver keeps this address after the test has returned, until the next
  // ResetFakeFmDriver.
  static uint8_t status = 7;
  FmSetStatusByte(&status);
  // 128 records of 16 bytes take 0x800, so the music address 0x0828 lies just behind this table.
  // The fake never reads through either address, so no memory has to stand there.
  FmSetInstruments(FarAddress{0x1234, 0x0028}, 128);
  EXPECT_TRUE(FmPlayMusic(FarAddress{0x1234, 0x0828}));
  const std::vector<FmCall>& calls = FakeFmDriver().calls;
  ASSERT_EQ(calls.size(), 4u);
  FarAddress status_address = FarAddressOf(&status, 1);
  EXPECT_EQ(calls[1].registers.bx, fm_driver::kSetStatusByte);
  EXPECT_EQ(calls[1].registers.dx, status_address.segment);
  EXPECT_EQ(calls[1].registers.ax, status_address.offset);
  // The fake turned DX and AX back into a pointer, so the split address leads to the very same
  // byte.
  EXPECT_EQ(FakeFmDriver().status_byte, &status);
  EXPECT_EQ(calls[2].registers.bx, fm_driver::kSetInstruments);
  EXPECT_EQ(calls[2].registers.cx, 128);
  EXPECT_EQ(calls[2].registers.dx, 0x1234);
  EXPECT_EQ(calls[2].registers.ax, 0x0028);
  EXPECT_EQ(calls[3].registers.bx, fm_driver::kPlayMusic);
  EXPECT_EQ(calls[3].registers.dx, 0x1234);
  EXPECT_EQ(calls[3].registers.ax, 0x0828);
}

TEST_F(FmBindingTest, PlayRefusedAndResetAnswerComeBackAsAx) {
  InstallFakeFmDriver(0x80);
  ASSERT_TRUE(FindFmDriver());
  // Any answer but 0 should count as a refusal, not just the 1 used elsewhere.
  FakeFmDriver().play_answer = 0xFFFE;
  EXPECT_FALSE(FmPlayMusic(FarAddress{0x2000, 0}));
  // Both bytes of the answer are nonzero, so losing either half of AX would show.
  FakeFmDriver().reset_answer[0x80] = 0x0101;
  EXPECT_EQ(FmReset(), 0x0101);
}

TEST_F(FmBindingTest, MoreThan128InstrumentsEndWithoutCallingTheDriver) {
  InstallFakeFmDriver(0x80);
  ASSERT_TRUE(FindFmDriver());
  // The fake platform reports a program end by throwing, so reaching FAIL means that the call
  // returned. 128, the largest count allowed, is passed in the test of the addresses.
  try {
    FmSetInstruments(FarAddress{0x2000, 0x28}, 129);
    FAIL() << "129 instruments were accepted";
  } catch (const FakeProgramEnded& ended) {
    EXPECT_EQ(ended.errorlevel, 0);
  }
  EXPECT_EQ(FakeConsoleOutput(), "Error: Too many instruments\r\n");
  EXPECT_EQ(RecordedFunctions(), std::vector<uint16_t>{fm_driver::kReset});
}

}  // namespace
