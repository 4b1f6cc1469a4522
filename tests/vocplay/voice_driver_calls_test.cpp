// The driver calls with their registers, the card options from the command
// line, and the order in which the start-up brings the driver to ready.
#include "vocplay/voice_driver_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/far_memory.h"
#include "tests/support/console_lines.h"
#include "tests/vocplay/fake_voice_driver.h"
#include "vocplay/voc_stream.h"
#include "vocplay/voice_driver_loader.h"
#include "vocplay/voice_driver_start.h"

namespace {

// Brings the driver only as far as loaded, so a test can make single driver calls without the rest
// of the start-up adding to the record.
class DriverCallsTest : public VoicePageTest {
 protected:
  void LoadDriver() {
    // -1 means both steps returned instead of ending the program. The driver block is set up
    // before the image is loaded.
    ASSERT_EQ(ErrorlevelOf([] {
                SetUpDriverBlock();
                LoadVoiceDriver();
              }),
              -1);
  }
};

// A leading $ makes a number hexadecimal: "$220" reaches the driver as 544, plain "220" as 220.
// Values from 1 to 32767 pass; zero, negatives, trailing letters and 32768 upward are refused. A
// refused option makes no driver call but does not stop the other: "x" with "$220" still sets the
// port.
TEST_F(DriverCallsTest, CardOptions) {
  struct Call {
    uint16_t function;
    uint16_t ax;
  };
  struct Case {
    // An empty string here is an argument that is present and refused; an empty list means no
    // options, which prints nothing and calls nothing.
    std::vector<std::string> options;  // arguments after the file name
    std::string lines;
    std::vector<Call> calls;
  };
  const std::string bad_irq = MarkedLine("Bad Sound Blaster IRQ");
  const std::string bad_port = MarkedLine("Bad Sound Blaster HEX");
  // clang-format off
  const Case cases[] = {
      {{"$7", "$220"}, MarkedLine("Sound Blaster IRQ=7") + MarkedLine("Sound Blaster HEX=544"), {{2, 7}, {1, 544}}},
      {{"5", "220"}, MarkedLine("Sound Blaster IRQ=5") + MarkedLine("Sound Blaster HEX=220"), {{2, 5}, {1, 220}}},
      {{"0"}, bad_irq, {}},
      {{"-5"}, bad_irq, {}},
      {{"5x"}, bad_irq, {}},
      {{"40000"}, bad_irq, {}},
      {{"$FFFF"}, bad_irq, {}},
      {{"32768"}, bad_irq, {}},
      {{""}, bad_irq, {}},
      {{"+5"}, MarkedLine("Sound Blaster IRQ=5"), {{2, 5}}},
      {{"05"}, MarkedLine("Sound Blaster IRQ=5"), {{2, 5}}},
      {{"32767"}, MarkedLine("Sound Blaster IRQ=32767"), {{2, 32767}}},
      {{"x", "$220"}, bad_irq + MarkedLine("Sound Blaster HEX=544"), {{1, 544}}},
      {{"7", "-1"}, MarkedLine("Sound Blaster IRQ=7") + bad_port, {{2, 7}}},
      {{"7", "$220", "9"}, MarkedLine("Sound Blaster IRQ=7") + MarkedLine("Sound Blaster HEX=544"), {{2, 7}, {1, 544}}},
      {{}, "", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"PAGE.VOC"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(testing::PrintToString(arguments));
    // Each case needs a fresh machine, because the console text and the call record are compared
    // whole. The driver is loaded afterwards, since this puts the player's globals back to their
    // start values.
    PrepareVoicePage(0);
    LoadDriver();
    FakeSetArguments(arguments);
    ApplyCardOptions();
    EXPECT_EQ(FakeConsoleOutput(), c.lines);
    const std::vector<VoiceCall>& calls = FakeVoiceDriver().calls;
    // Has to stop the test on a mismatch: the loop below indexes both lists by the same i.
    ASSERT_EQ(calls.size(), c.calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].registers.bx, c.calls[i].function);
      EXPECT_EQ(calls[i].registers.ax, c.calls[i].ax);
    }
  }
}

TEST_F(DriverCallsTest, StartUpAppliesOptionsBeforeInitAndRegistersTheStatusWordAfter) {
  FakeSetArguments({"PAGE.VOC", "$5", "$240"});
  ASSERT_EQ(ErrorlevelOf([] { StartVoiceDriver(); }), -1);
  EXPECT_TRUE(VoiceDriverReady);
  EXPECT_EQ(FakeConsoleOutput(),
            kBanner + MarkedLine("Sound Blaster IRQ=5") + MarkedLine("Sound Blaster HEX=576"));
  EXPECT_EQ(
      RecordedVoiceFunctions(),
      (std::vector<uint16_t>{voice_driver::kSetIrq, voice_driver::kSetBaseIo, voice_driver::kInit,
                             voice_driver::kSetStatusWord, voice_driver::kSpeaker}));
  const std::vector<VoiceCall>& calls = FakeVoiceDriver().calls;
  // The driver must hold the address of VoiceStatus itself, as it reports through that word
  // whether a buffer is still playing.
  EXPECT_EQ(FakeVoiceDriver().status_word, &VoiceStatus);
  // Only the banner had been written when the IRQ call came, so that option's line is printed
  // after its driver call.
  EXPECT_EQ(calls[4].registers.ax, 1);  // speaker on
  // The option lines come only once the image is loaded and identified.
  EXPECT_EQ(calls[0].console_bytes, kBanner.size());
}

TEST_F(DriverCallsTest, AFailedInitCallsNothingMore) {
  FakeVoiceDriver().init_answer = 0x0003;
  FakeSetArguments({"PAGE.VOC", "7"});
  // A nonzero init answer does not end the program here; StartVoiceDriver returns and leaves
  // VoiceDriverReady false for its caller.
  ASSERT_EQ(ErrorlevelOf([] { StartVoiceDriver(); }), -1);
  EXPECT_FALSE(VoiceDriverReady);
  EXPECT_EQ(RecordedVoiceFunctions(),
            (std::vector<uint16_t>{voice_driver::kSetIrq, voice_driver::kInit}));
}

TEST_F(DriverCallsTest, OutputHandsTheBufferAtEsDiAndTerminateTakesNoArgument) {
  LoadDriver();
  AllocateStreamBuffer(&FirstStreamBuffer);
  // A terminator as the first byte makes an empty chain, so the recording driver has no blocks to
  // walk.
  FarPoke8(FirstStreamBuffer, 0);
  VoiceOutput(FirstStreamBuffer);
  StopVoiceDriver();
  const std::vector<VoiceCall>& calls = FakeVoiceDriver().calls;
  ASSERT_EQ(RecordedVoiceFunctions(),
            (std::vector<uint16_t>{voice_driver::kOutput, voice_driver::kTerminate}));
  FarAddress handed{calls[0].registers.es, calls[0].registers.di};
  // Compares resolved pointers because different segment and offset pairs can name the same byte.
  EXPECT_EQ(FarPointer(handed), FarPointer(FirstStreamBuffer));
  EXPECT_GE(FarBytesAvailable(handed), static_cast<uint32_t>(kStreamBufferBytes));
  // Stopping the driver leaves this flag set.
  EXPECT_TRUE(VoiceOutputStarted);
}

}  // namespace
