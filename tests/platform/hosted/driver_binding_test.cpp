/*
 * Checks that calls meant for resident DOS drivers reach C++ handlers bound in their place. A
 * voice driver is entered by far address: the handler runs if the mapped bytes at that address
 * carry the bound id. An interrupt driver is entered by vector: binding puts a signature stub
 * behind the vector, where a scan can find it, and raising the interrupt runs the handler. The
 * handlers count their calls in shared counters that SetUp clears, so the table loops call SetUp
 * again before each case.
 */
#include <string.h>

#include "core/dos_memory.h"
#include "drivers/fm/fm_driver_interface.h"
#include "drivers/voice/voice_driver_interface.h"
#include "platform/driver_host.h"
#include "platform/far_memory.h"
#include "platform/hosted/driver_binding_internal.h"
#include "tests/support/fake_machine.h"

namespace {

// The handlers are plain functions with no context argument, so their counts have to live at file
// level.
int VoiceCalls = 0;
int FmCalls = 0;

// The answer depends on bx, which shows that registers travel both ways: the voice test sends
// kOutput and expects 7 back.
void CountVoiceCall(DriverCallRecord* registers) {
  ++VoiceCalls;
  registers->ax = static_cast<uint16_t>(registers->bx + 1);
}

void CountFmCall(DriverCallRecord* registers) {
  ++FmCalls;
  registers->ax = 0;
}

class DriverBindingTest : public FakeMachineTest {
 protected:
  void SetUp() override {
    FakeMachineTest::SetUp();
    VoiceCalls = 0;
    FmCalls = 0;
  }
};

// The first vector from first to last whose handler segment holds the
// signature at 0x103, read only through the far-memory map the way a player
// scans for its resident driver; -1 when none.
int ScanVectors(int first, int last, const char* signature) {
  size_t length = strlen(signature);
  for (int vector = first; vector <= last; ++vector) {
    FarAddress at{GetInterruptVector(static_cast<uint8_t>(vector)).segment, 0x103};
    const void* bytes = FarPointer(at);
    // The length check comes before memcmp so that a signature cut off by the end of the mapping
    // is skipped and not read past. A vector into unmapped memory gives a null pointer, and the
    // scan moves on.
    if (bytes != nullptr && FarBytesAvailable(at) >= length &&
        memcmp(bytes, signature, length) == 0) {
      return vector;
    }
  }
  return -1;
}

}  // namespace

TEST_F(DriverBindingTest, AVoiceImageIsCalledOnlyWhenItIdentifies) {
  struct Case {
    const char* image;
    size_t length;
    bool bind_handler;
    bool called;
  };
  // clang-format off
  const Case cases[] = {
      {"\xE9\x00\x00" "CT-VOICE driver", 18, true, true},
      {"\xE9\x00\x00" "ct-voice driver", 18, true, false},   // case counts
      {"\xE9\x00\x00" "CT-VOICE",        11, true, true},    // just long enough
      {"\xE9\x00\x00" "CT-VOICE",        10, true, false},   // bytes past the block never count
      {"\xE9\x00\x00" "CT-VOICE driver", 18, false, false},  // nothing bound
  };
  // clang-format on
  for (const Case& c : cases) {
    // FarAddressOf can extend a region it already knows for the same memory, so a case of 10 bytes
    // must not meet the 18 mapped by an earlier one.
    SetUp();
    BindHostedVoiceDriver(voice_driver::kIdOffset, voice_driver::kId,
                          c.bind_handler ? CountVoiceCall : nullptr);
    // The image in a buffer of exactly its length, as a loaded file would be.
    static char image[32];
    // The id starts at byte 3 and has 8 letters, so 11 bytes are the least that can match. In the
    // 10-byte case the final E of the previous case still lies in this static buffer, just past
    // the mapped length, and must not be counted.
    memcpy(image, c.image, c.length);
    FarAddress entry = FarAddressOf(image, static_cast<uint32_t>(c.length));
    DriverCallRecord registers{};
    registers.bx = voice_driver::kOutput;
    FarCallDriver(entry, &registers);
    EXPECT_EQ(VoiceCalls, c.called ? 1 : 0) << c.length;
    EXPECT_EQ(registers.ax, c.called ? 7 : 0xFFFF) << c.length;
  }
}

TEST_F(DriverBindingTest, AVoiceImageInADosBlockIsIdentified) {
  BindHostedVoiceDriver(voice_driver::kIdOffset, voice_driver::kId, CountVoiceCall);
  FarAddress block;
  ASSERT_EQ(DosAlloc(&block, 6000), 0);
  memcpy(static_cast<char*>(FarPointer(block)) + 3, "CT-VOICE", 8);
  DriverCallRecord registers{};
  FarCallDriver(block, &registers);
  EXPECT_EQ(VoiceCalls, 1);
  // ax held 1 after the first call, from bx 0, so the 0xFFFF below was written by the call that
  // found no driver.
  FarCallDriver(FarAddress{0, 0}, &registers);  // nothing there
  EXPECT_EQ(VoiceCalls, 1);
  EXPECT_EQ(registers.ax, 0xFFFF);
}

TEST_F(DriverBindingTest, InterruptDriversSitBehindASignatureStub) {
  for (int vector = 0; vector < 256; ++vector) {
    FarAddress address = GetInterruptVector(static_cast<uint8_t>(vector));
    ASSERT_TRUE(FarIsNull(address)) << vector;
  }
  BindHostedInterruptDriver(0x81, fm_driver::kSignatureOffset, "FMDRV", CountFmCall);
  FarAddress handler = GetInterruptVector(0x81);
  // With offset 0, the stub pointer plus 0x103 and segment:0x103 name the same byte, which is
  // where a scan looks.
  EXPECT_EQ(handler.offset, 0);
  const char* stub = static_cast<const char*>(FarPointer(handler));
  ASSERT_NE(stub, nullptr);
  EXPECT_EQ(memcmp(stub + 0x103, "FMDRV", 5), 0);
  EXPECT_GE(FarBytesAvailable(FarAddress{handler.segment, 0x103}), 16u);

  DriverCallRecord registers{};
  registers.ax = 0x1234;
  registers.bx = fm_driver::kReset;
  CallInterrupt(0x81, &registers);
  EXPECT_EQ(FmCalls, 1);
  EXPECT_EQ(registers.ax, 0);
  DriverCallRecord untouched{};
  untouched.ax = 0x1234;
  // An interrupt with no handler leaves the registers alone, unlike a far call without a driver,
  // which sets ax to 0xFFFF.
  CallInterrupt(0x82, &untouched);  // nothing behind it
  EXPECT_EQ(untouched.ax, 0x1234);
}

TEST_F(DriverBindingTest, AScanSeesTheSignaturesThroughTheVectors) {
  struct Case {
    int signed_vector;  // -1: none
    const char* signature;
    int unmapped_vector;  // -1: none; a vector into nothing
    int found;
  };
  const Case cases[] = {
      {-1, nullptr, -1, -1},
      {0x80, "FMDRV", -1, 0x80},
      {0xBF, "FMDRV", 0x80, 0xBF},
      {0x7F, "FMDRV", -1, -1},  // outside the scanned range
      {0xC0, "FMDRV", -1, -1},
      {0x90, "fmdrv", -1, -1},               // case counts
      {0x90, "FMDRV-LONGER-SIG", -1, 0x90},  // sixteen bytes fit
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.unmapped_vector >= 0) {
      DriverBindingSetVector(static_cast<uint8_t>(c.unmapped_vector), FarAddress{0x9000, 0});
    }
    if (c.signed_vector >= 0)
      FakeSetVectorSignature(static_cast<uint8_t>(c.signed_vector), fm_driver::kSignatureOffset,
                             c.signature);
    EXPECT_EQ(ScanVectors(0x80, 0xBF, "FMDRV"), c.found) << c.signed_vector;
  }
  SetUp();
  FakeSetVectorSignature(0x85, fm_driver::kSignatureOffset, "FMDRV");
  BindHostedInterruptDriver(0xA0, fm_driver::kSignatureOffset, "FMDRV", CountFmCall);
  EXPECT_EQ(ScanVectors(0x80, 0xBF, "FMDRV"), 0x85);  // the lower one first
  // Both stubs begin with FMDRV, but all sixteen bytes are compared here, so neither matches.
  EXPECT_EQ(ScanVectors(0x80, 0xBF, "FMDRV-LONGER-SIG"), -1);
}
