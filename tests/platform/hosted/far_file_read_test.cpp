// Reading a file straight into far memory on a flat host: into a DOS block
// in one read, and where the count runs past what the address maps, only
// the mapped bytes are written while the read still goes as far as a near
// read would.
#include <string.h>

#include <string>

#include "core/dos_memory.h"
#include "platform/dos_services.h"
#include "platform/far_memory.h"
#include "tests/support/fake_machine.h"

namespace {

class FarFileReadTest : public FakeMachineTest {
 protected:
  DosHandle Open(const std::string& bytes) {
    FakeAddFile("/F.BIN", bytes);
    DosHandle handle = -1;
    EXPECT_EQ(DosOpenFile("/F.BIN", kDosOpenReadDenyNone, &handle), kDosOk);
    return handle;
  }
};

std::string Pattern(size_t count_bytes) {
  std::string bytes(count_bytes, '\0');
  for (size_t i = 0; i < count_bytes; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
  return bytes;
}

TEST_F(FarFileReadTest, AFileGoesStraightIntoABlock) {
  const std::string file = Pattern(5000);
  DosHandle handle = Open(file);
  FarAddress block;
  ASSERT_EQ(DosAlloc(&block, 6000), kDosOk);
  uint16_t read_count = 0;
  ASSERT_EQ(DosReadFileFar(handle, block, 6000, &read_count), kDosOk);
  EXPECT_EQ(read_count, 5000);
  EXPECT_EQ(memcmp(FarPointer(block), file.data(), file.size()), 0);
}

TEST_F(FarFileReadTest, BytesPastTheMappedMemoryAreDroppedNotWritten) {
  const std::string file = Pattern(3000);
  DosHandle handle = Open(file);
  static uint8_t piece[1000];
  memset(piece, 0, sizeof(piece));
  const FarAddress address = FarAddressOf(piece, sizeof(piece));
  uint16_t read_count = 0;
  ASSERT_EQ(DosReadFileFar(handle, address, 2000, &read_count), kDosOk);
  EXPECT_EQ(read_count, 2000);  // the file position moved as far as a near read's
  EXPECT_EQ(memcmp(piece, file.data(), sizeof(piece)), 0);
  uint32_t position = 0;
  ASSERT_EQ(DosSeekFile(handle, 0, kDosSeekCurrent, &position), kDosOk);
  EXPECT_EQ(position, 2000u);
}

TEST_F(FarFileReadTest, AReadFailureIsAnsweredAsItsDosError) {
  DosHandle handle = Open(Pattern(100));
  FakeFailRead("/F.BIN", kDosGeneralFailure);
  FarAddress block;
  ASSERT_EQ(DosAlloc(&block, 100), kDosOk);
  uint16_t read_count = 7;
  EXPECT_EQ(DosReadFileFar(handle, block, 100, &read_count), kDosGeneralFailure);
  EXPECT_EQ(read_count, 0);
}

}  // namespace
