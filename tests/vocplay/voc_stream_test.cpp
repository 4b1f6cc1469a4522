// The fill and the block walker against a file on the fake machine: for
// every way a read can cut the block chain, where the chain's terminator
// goes, where the file position is left for the next fill, and what that
// next fill reads.
#include "vocplay/voc_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/voc_writer.h"
#include "platform/dos_services.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/console_lines.h"
#include "tests/vocplay/fake_voice_driver.h"
#include "vocplay/voc_player.h"
#include "vocplay/voice_driver_calls.h"

namespace {

using namespace std::string_literals;

// A block of total_bytes in all (header included) of the given type.
std::string Block(uint32_t total_bytes, uint8_t type = 1) {
  std::string data(total_bytes - 4, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(0x80 + i % 61);
  return VocBlock(type, data);
}

// A block header claiming length_field data bytes, followed by only data_bytes of them.
std::string CutBlock(uint32_t length_field, uint32_t data_bytes) {
  return VocRawBlock(1, length_field, std::string(data_bytes, '\x55'));
}

class VocStreamTest : public VoicePageTest {
 protected:
  void Open(const std::string& file) {
    file_ = file;
    FakeAddFile("/PAGE/S.VOC", file);
    ASSERT_EQ(DosOpenFile("/PAGE/S.VOC", kDosOpenReadDenyNone, &VocFile), kDosOk);
    AllocateStreamBuffer(&FirstStreamBuffer);
    AllocateStreamBuffer(&SecondStreamBuffer);
  }
  uint32_t Position() {
    uint32_t position = 0;
    EXPECT_EQ(DosSeekFile(VocFile, 0, kDosSeekCurrent, &position), kDosOk);
    return position;
  }
  std::string file_;
};

TEST_F(VocStreamTest, EachCutOfTheChainEndsItBehindItsLastWholeBlock) {
  struct Case {
    const char* what;
    std::string file;
    uint16_t read_count;
    uint16_t terminator_at;   // where the chain handed to the driver ends
    uint32_t position_after;  // file position for the next fill
    uint16_t next_read_count;
  };
  const std::string tail = Block(200);
  const Case cases[] = {
      {"full read ending on a boundary: the terminator goes into the spare byte",
       Block(16384) + Block(16384, 200) + tail, 32768, 32768, 32768, 200},
      {"one block of 32,768 bytes in all", Block(32768) + tail, 32768, 32768, 32768, 200},
      {"header cut after 1 byte", Block(32767) + tail, 32768, 32767, 32767, 200},
      {"header cut after 2 bytes", Block(32766) + tail, 32768, 32766, 32766, 200},
      {"header cut after 3 bytes", Block(32765) + tail, 32768, 32765, 32765, 200},
      {"block data cut", Block(20000) + Block(20000), 32768, 20000, 20000, 20000},
      {"terminator in the middle: nothing after it is read", Block(100) + "\0"s + Block(100), 201,
       100, 201, 0},
      {"terminator as the last byte read", Block(32767) + "\0"s + Block(100), 32768, 32767, 32868,
       0},
      {"blocks of types 3, 8, 200 and length 0 end exactly at the end of the file",
       Block(300, 3) + Block(12, 8) + Block(40, 200) + Block(4), 356, 356, 356, 0},
      {"file ends inside a block header", Block(300) + "\x01\x10"s, 302, 300, 302, 0},
      {"file ends inside a block's data", Block(300) + CutBlock(1000, 50), 354, 300, 354, 0},
      {"full read ends at the end of the file inside a block",
       Block(20000) + CutBlock(20000, 12764), 32768, 20000, 32768, 0},
      {"nothing but an incomplete block", CutBlock(1000, 10), 14, 0, 14, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrepareVoicePage(0);
    Open(c.file);
    FillStreamBuffer(FirstStreamBuffer);
    ASSERT_EQ(ReadCount, c.read_count);
    EXPECT_EQ(StreamBufferByte(FirstStreamBuffer, c.terminator_at), 0);
    EXPECT_EQ(StreamBufferBytes(FirstStreamBuffer, c.terminator_at),
              c.file.substr(0, c.terminator_at));
    EXPECT_EQ(Position(), c.position_after);

    FillStreamBuffer(SecondStreamBuffer);
    EXPECT_EQ(ReadCount, c.next_read_count);
    if (c.next_read_count > 0) {  // the next buffer begins with the block left out
      EXPECT_EQ(StreamBufferBytes(SecondStreamBuffer, 4), c.file.substr(c.position_after, 4));
    }
    ReclaimPlayerMemory();
  }
}

TEST_F(VocStreamTest, BlocksThatCanNeverFitABufferAreTooBigToPlay) {
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"length 32,765, data missing", CutBlock(32765, 0)},
      {"length bytes FF FF 00", "\x01\xFF\xFF\x00"s + std::string(40000, 'x')},
      {"a nonzero third length byte", "\x01\x00\x00\x01"s},
      {"behind whole blocks in the same read", Block(100) + CutBlock(32765, 500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrepareVoicePage(0);
    Open(c.file);
    EXPECT_EQ(ErrorlevelOf([] { FillStreamBufferOrStop(FirstStreamBuffer); }), 4);
    EXPECT_EQ(FakeConsoleOutput(), MarkedLine("Critical Error : Too Big to Play") +
                                       MarkedLine("Exiting at Errorlevel 4"));
    EXPECT_TRUE(FakeVoiceDriver().calls.empty());  // nothing played yet: nothing to stop
    ReclaimPlayerMemory();
  }
}

// A block of 32,768 bytes that does not begin the buffer is read again at the
// start of the next one, where it fits, and plays from there alone.
TEST_F(VocStreamTest, ABlockCutAtTheEndIsReadWholeByTheNextFill) {
  Open(Block(1000) + Block(32768) + Block(500));
  FillStreamBuffer(FirstStreamBuffer);
  EXPECT_EQ(ReadCount, 32768);
  EXPECT_EQ(StreamBufferByte(FirstStreamBuffer, 1000), 0);
  FillStreamBuffer(SecondStreamBuffer);
  EXPECT_EQ(ReadCount, 32768);
  EXPECT_EQ(StreamBufferByte(SecondStreamBuffer, 32768), 0);
  EXPECT_EQ(StreamBufferBytes(SecondStreamBuffer, 32768), file_.substr(1000, 32768));
  FillStreamBuffer(FirstStreamBuffer);
  EXPECT_EQ(ReadCount, 500);
  EXPECT_EQ(StreamBufferByte(FirstStreamBuffer, 500), 0);
  FillStreamBuffer(SecondStreamBuffer);
  EXPECT_EQ(ReadCount, 0);
}

// The far heap holds exactly the two buffers: a third is the run-time error
// of a heap that cannot give a block.
TEST_F(VocStreamTest, AThirdBufferIsRuntimeError203) {
  Open(Block(100));
  FarAddress third = {0, 0};
  EXPECT_EQ(ErrorlevelOf([&] { AllocateStreamBuffer(&third); }), 203);
  EXPECT_EQ(FakeConsoleOutput().rfind("Runtime error 203 at 2200:", 0), 0u) << FakeConsoleOutput();
}

}  // namespace
