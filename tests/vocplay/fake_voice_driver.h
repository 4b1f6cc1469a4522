// A recording stand-in for the voice driver behind VoiceDriverEntry, and a
// fixture that prepares a whole page on the fake machine: a BBS directory
// with its two configuration records, CT-VOICE.DRV in the current directory
// and the player's globals back at their start values.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "drivers/voice/voice_driver_interface.h"
#include "platform/driver_call.h"
#include "platform/fake/fake_platform.h"
#include "platform/far_address.h"

struct VoiceCall {
  DriverCallRecord registers;  // as the driver received them
  std::string chain;           // function 6: the blocks handed over, terminator left off
  bool chain_terminated;       // function 6: a terminator ended the chain inside its memory
  size_t console_bytes;        // console output written before the call
};

struct FakeVoiceDriverState {
  std::vector<VoiceCall> calls;
  uint16_t init_answer = 0;         // AX for function 3
  bool plays_forever = false;       // after function 6 the status stays nonzero until 9
  uint16_t* status_word = nullptr;  // from function 5
  size_t max_outputs = 10000;       // a player that outputs more is in a loop: the call throws
};

// Thrown by the fake driver when max_outputs is passed.
struct FakeVoiceRunaway {};

FakeVoiceDriverState& FakeVoiceDriver();
// Clears the record and binds the recording driver to identified images.
void InstallFakeVoiceDriver();
// The function number (BX) of every recorded call, in order.
std::vector<uint16_t> RecordedVoiceFunctions();
// The chains of all function 6 calls, joined.
std::string PlayedBlocks();

// A driver image of length_bytes with id (8 bytes) at offset 3.
std::string VoiceDriverImage(size_t length_bytes = 64, const char* id = voice_driver::kId);

// The fake machine for a page: KOR=/BBS with CONFIG.KOR (page length) and
// CONSTANT.KOR, current directory /PAGE holding CT-VOICE.DRV, the recording
// driver bound, the player's globals as at program start.
void PrepareVoicePage(uint8_t page_length_seconds);
// Gives back stream buffers an end left allocated (the system would).
void ReclaimPlayerMemory();
// The first count bytes of a stream buffer, and one byte of it, read
// through the far accessors as the driver reads them.
std::string StreamBufferBytes(FarAddress buffer, size_t count);
uint8_t StreamBufferByte(FarAddress buffer, size_t index);
// Runs the whole program; the errorlevel it ended with (-1: it returned).
int RunKorvplay();
// Runs body; the errorlevel it ended the program with, -1 when it returned.
template <typename Body>
int ErrorlevelOf(Body body) {
  try {
    body();
  } catch (const FakeVoiceRunaway&) {
    ADD_FAILURE() << "the player kept handing buffers to the driver";
    return -2;
  } catch (const FakeProgramEnded& ended) {
    return ended.errorlevel;
  }
  return -1;
}

inline std::string Marked(const std::string& text) {
  return "\xFE " + text + "\r\n";
}

// The banner StartVoiceDriver prints.
extern const std::string kBanner;

class VoicePageTest : public ::testing::Test {
 protected:
  void SetUp() override { PrepareVoicePage(0); }
  void TearDown() override { ReclaimPlayerMemory(); }
};
