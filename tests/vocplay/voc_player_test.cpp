// The whole program on the fake machine: the lines and errorlevel of every
// end, the order of the driver calls, what the driver is handed, the keys
// and the page time limit.
#include "vocplay/voc_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/voc_writer.h"
#include "platform/dos_services.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/console_lines.h"
#include "tests/support/process_runner.h"
#include "tests/vocplay/fake_voice_driver.h"
#include "vocplay/voc_stream.h"
#include "vocplay/voice_driver_calls.h"

namespace {

using namespace std::string_literals;

const std::string kCompleted = MarkedLine("Page Completed : Exiting at Errorlevel 0");

// Blocks of total_bytes each, with distinct contents.
std::string Blocks(int count, uint32_t total_bytes) {
  std::string blocks;
  for (int b = 0; b < count; ++b) {
    std::string data(total_bytes - 4, static_cast<char>(0x40 + b));
    data[0] = static_cast<char>(b);
    blocks += VocBlock(1, data);
  }
  return blocks;
}

class PlayerTest : public VoicePageTest {
 protected:
  // PAGE.VOC: a header with the usual 26-byte DataOffset, then chain.
  void PagePlays(const std::string& chain, uint8_t page_length_seconds = 0) {
    PrepareVoicePage(page_length_seconds);
    FakeAddFile("/PAGE/PAGE.VOC", VocFileHeader() + chain);
    FakeSetArguments({"PAGE.VOC"});
  }
  std::string PlayingLines() { return kBanner + MarkedLine("Playing PAGE.VOC"); }
};

TEST_F(PlayerTest, NoArgumentPrintsTheSyntaxAndCompletes) {
  EXPECT_EQ(RunKorvplay(), 0);
  EXPECT_EQ(FakeConsoleOutput(),
            kBanner + MarkedLine("Command Line Syntax Error") +
                MarkedLine("Format : KORVPLAY <filename.VOC> [irq] [hex address]") + kCompleted);
  EXPECT_EQ(RecordedVoiceFunctions(),
            (std::vector<uint16_t>{voice_driver::kInit, voice_driver::kSetStatusWord,
                                   voice_driver::kSpeaker}));
  EXPECT_TRUE(FarIsNull(FirstStreamBuffer));  // both released at the normal end
  EXPECT_TRUE(FarIsNull(SecondStreamBuffer));
}

TEST_F(PlayerTest, ADriverThatIsNotReadyEndsBeforeTheCommandLineIsLookedAt) {
  FakeVoiceDriver().init_answer = 1;
  FakeSetArguments({"MISSING.VOC", "$7", "$220"});
  EXPECT_EQ(RunKorvplay(), 4);
  EXPECT_EQ(FakeConsoleOutput(), kBanner + MarkedLine("Sound Blaster IRQ=7") +
                                     MarkedLine("Sound Blaster HEX=544") +
                                     FatalErrorLines("Init Error."));
  EXPECT_EQ(RecordedVoiceFunctions(),
            (std::vector<uint16_t>{voice_driver::kSetIrq, voice_driver::kSetBaseIo,
                                   voice_driver::kInit}));
}

TEST_F(PlayerTest, FileChecks) {
  struct Case {
    const char* what;
    std::string file;  // empty: no file
    std::string after_banner;
    int errorlevel;
  };
  const std::string header = VocFileHeader();
  const Case cases[] = {
      {"no such file", "", FatalErrorLines("Cannot Find PAGE.VOC"), 4},
      {"30 bytes", header + "\x01\x00\x00\x00"s, FatalErrorLines("Invalid VOC File"), 4},
      {"a signature in the wrong letter case", "c" + header.substr(1) + "\x01\x00\x00\x00\x00"s,
       MarkedLine("Playing PAGE.VOC") + FatalErrorLines("Invalid VOC File"), 4},
      {"31 bytes with DataOffset 31: nothing to play", VocFileHeader(31).substr(0, 31),
       MarkedLine("Playing PAGE.VOC") + kCompleted, 0},
      {"DataOffset past the end", VocFileHeader(60).substr(0, 40),
       MarkedLine("Playing PAGE.VOC") + kCompleted, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrepareVoicePage(10);
    if (!c.file.empty()) FakeAddFile("/PAGE/PAGE.VOC", c.file);
    FakeSetArguments({"PAGE.VOC"});
    FakeTypeKeys("A");  // a key is read only while a buffer plays
    EXPECT_EQ(RunKorvplay(), c.errorlevel);
    EXPECT_EQ(FakeConsoleOutput(), kBanner + c.after_banner);
    EXPECT_EQ(RecordedVoiceFunctions(),
              (std::vector<uint16_t>{voice_driver::kInit, voice_driver::kSetStatusWord,
                                     voice_driver::kSpeaker}));
    EXPECT_EQ(FakeKeysLeft(), 1u);
    ReclaimPlayerMemory();
  }
}

TEST_F(PlayerTest, AManyBufferFilePlaysEveryBlockInOrderAndCompletes) {
  // 10 blocks of 10,000 bytes, three to a buffer, the last with a short
  // block and no terminator behind it.
  std::string chain = Blocks(10, 10000) + Blocks(1, 777);
  PagePlays(chain);
  EXPECT_EQ(RunKorvplay(), 0);
  EXPECT_EQ(FakeConsoleOutput(), PlayingLines() + kCompleted);
  EXPECT_EQ(
      RecordedVoiceFunctions(),
      (std::vector<uint16_t>{voice_driver::kInit, voice_driver::kSetStatusWord,
                             voice_driver::kSpeaker, voice_driver::kOutput, voice_driver::kOutput,
                             voice_driver::kOutput, voice_driver::kOutput}));
  EXPECT_EQ(PlayedBlocks(), chain);
  for (const VoiceCall& call : FakeVoiceDriver().calls) {
    if (call.registers.bx == voice_driver::kOutput) {
      EXPECT_TRUE(call.chain_terminated);
    }
  }
  EXPECT_EQ(FakeOpenHandles(), 0);  // the VOC file is closed
}

TEST_F(PlayerTest, AFileEndingInsideABlockEndsThePageThere) {
  std::string whole = Blocks(4, 12000);
  PagePlays(whole + VocRawBlock(1, 5000, std::string(100, 'x')));
  EXPECT_EQ(RunKorvplay(), 0);
  EXPECT_EQ(FakeConsoleOutput(), PlayingLines() + kCompleted);
  EXPECT_EQ(PlayedBlocks(), whole);
}

TEST_F(PlayerTest, ATerminatorEndsThePageAndNothingBehindItPlays) {
  std::string before = Blocks(5, 9000);
  PagePlays(before + "\0"s + Blocks(5, 9000));
  EXPECT_EQ(RunKorvplay(), 0);
  EXPECT_EQ(PlayedBlocks(), before);
  EXPECT_EQ(FakeConsoleOutput(), PlayingLines() + kCompleted);
}

TEST_F(PlayerTest, TooBigToPlay) {
  struct Case {
    const char* what;
    std::string chain;
    std::vector<uint16_t> calls;
  };
  const std::string too_big = "\x01\xFF\xFF\x00"s;
  const Case cases[] = {
      {"in the first fill: nothing plays yet", Blocks(2, 1000) + too_big, {3, 5, 4}},
      // The first buffer holds exactly two whole blocks; the second fill meets
      // the block while the first buffer plays: the driver is stopped first.
      {"while the other buffer plays", Blocks(2, 16384) + too_big, {3, 5, 4, 6, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PagePlays(c.chain);
    FakeVoiceDriver().plays_forever = true;
    EXPECT_EQ(RunKorvplay(), 4);
    EXPECT_EQ(FakeConsoleOutput(), PlayingLines() + FatalErrorLines("Too Big to Play"));
    EXPECT_EQ(RecordedVoiceFunctions(), c.calls);
    if (c.calls.back() == voice_driver::kTerminate) {
      EXPECT_EQ(FakeVoiceDriver().calls.back().console_bytes, PlayingLines().size());
    }
    ReclaimPlayerMemory();
  }
}

TEST_F(PlayerTest, KeysThatEndThePage) {
  struct Case {
    const char* keys;
    size_t key_bytes;
    std::string line;
    int errorlevel;
  };
  const Case cases[] = {
      {"A", 1, "Abort Page : Exiting at Errorlevel 1", 1},
      {"a", 1, "Abort Page : Exiting at Errorlevel 1", 1},
      {"c", 1, "Chat Request : Exiting at Errorlevel 3", 3},
      {"S", 1, "Stop No More Pages : Exiting at Errorlevel 2", 2},
      // Up arrow, F7, F9 and Del carry the scan codes of H, A, C and S;
      // Ctrl-Break and other keys are dropped too.
      {"\0\x48\0\x41\0\x43\0\x53\x03x\rs", 12, "Stop No More Pages : Exiting at Errorlevel 2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PagePlays(Blocks(10, 10000));
    FakeVoiceDriver().plays_forever = true;
    FakeTypeKeys(std::string(c.keys, c.key_bytes));
    EXPECT_EQ(RunKorvplay(), c.errorlevel);
    EXPECT_EQ(FakeConsoleOutput(), PlayingLines() + MarkedLine(c.line));
    // Acted on in the first wait; the driver stopped before the line.
    EXPECT_EQ(RecordedVoiceFunctions(),
              (std::vector<uint16_t>{voice_driver::kInit, voice_driver::kSetStatusWord,
                                     voice_driver::kSpeaker, voice_driver::kOutput,
                                     voice_driver::kTerminate}));
    EXPECT_EQ(FakeVoiceDriver().calls.back().console_bytes, PlayingLines().size());
    EXPECT_EQ(FakeKeysLeft(), 0u);
    EXPECT_TRUE(FarIsNull(FirstStreamBuffer));
    EXPECT_TRUE(FarIsNull(SecondStreamBuffer));
  }
}

TEST_F(PlayerTest, KeysAreLookedAtInEveryWaitEvenWhenTheBufferHasFinished) {
  PagePlays(Blocks(10, 10000));  // buffers finish at once
  FakeTypeKeys("xyc");
  EXPECT_EQ(RunKorvplay(), 3);
  // One key per wait: x and y in the first two waits, c in the third.
  EXPECT_EQ(
      RecordedVoiceFunctions(),
      (std::vector<uint16_t>{voice_driver::kInit, voice_driver::kSetStatusWord,
                             voice_driver::kSpeaker, voice_driver::kOutput, voice_driver::kOutput,
                             voice_driver::kOutput, voice_driver::kTerminate}));
}

TEST_F(PlayerTest, ThePageTimeLimitStopsTheDriverAndKeepsTheBuffers) {
  PagePlays(Blocks(10, 10000), /*page_length_seconds=*/1);
  FakeVoiceDriver().plays_forever = true;
  FakeSetTicksPerReading(1);
  EXPECT_EQ(RunKorvplay(), 0);
  EXPECT_EQ(FakeConsoleOutput(),
            PlayingLines() + MarkedLine("Page Timed Out : Exiting at Errorlevel 0"));
  EXPECT_EQ(RecordedVoiceFunctions(),
            (std::vector<uint16_t>{voice_driver::kInit, voice_driver::kSetStatusWord,
                                   voice_driver::kSpeaker, voice_driver::kOutput,
                                   voice_driver::kTerminate}));
  EXPECT_FALSE(FarIsNull(FirstStreamBuffer));
  EXPECT_EQ(FakeOpenHandles(), 1);  // the VOC file is left open on this path
}

TEST_F(PlayerTest, WithoutAPageLengthOnlyAKeyOrTheEndStopsThePage) {
  PagePlays(Blocks(10, 10000), /*page_length_seconds=*/0);
  FakeVoiceDriver().plays_forever = true;
  FakeSetTicksPerReading(100000);  // hours pass between two polls
  FakeTypeKeys(std::string(50, 'x') + "a");
  EXPECT_EQ(RunKorvplay(), 1);
  EXPECT_EQ(FakeConsoleOutput(),
            PlayingLines() + MarkedLine("Abort Page : Exiting at Errorlevel 1"));
}

TEST_F(PlayerTest, CtrlBreakIsAnOrdinaryKeyOnceThePageRuns) {
  PagePlays(Blocks(3, 10000));
  FakeTypeKeys("\x03");
  EXPECT_EQ(RunKorvplay(), 0);
  EXPECT_EQ(FakeConsoleOutput(), PlayingLines() + kCompleted);
  EXPECT_FALSE(FakeBreakCheck());
}

// An end the platform forces (SIGTERM, SIGHUP) silences a page in play.
TEST_F(PlayerTest, AForcedEndStopsTheDriverOnceOutputHasBegun) {
  FakeTypeKeys("A");
  EXPECT_EQ(RunKorvplay(), 0);  // no argument: the break action is set, nothing played
  ASSERT_NE(FakeBreakAction(), nullptr);
  FakeVoiceDriver().calls.clear();
  FakeBreakAction()();
  EXPECT_TRUE(FakeVoiceDriver().calls.empty());

  PagePlays(Blocks(10, 10000));
  FakeVoiceDriver().plays_forever = true;
  FakeTypeKeys("A");
  EXPECT_EQ(RunKorvplay(), 1);
  FakeVoiceDriver().calls.clear();
  FakeBreakAction()();
  EXPECT_EQ(RecordedVoiceFunctions(), (std::vector<uint16_t>{voice_driver::kTerminate}));
}

}  // namespace
