/*
 * Answers the player's driver calls from one shared record and keeps each call for the tests to
 * inspect. Installing the driver clears that record and binds Answer, which logs the registers
 * before it acts on the function number. An output call also has its block chain copied out of far
 * memory, and the status word the player registered is then set to playing or finished.
 * PrepareVoicePage builds the whole machine around this, and RunKorvplay runs the program on it.
 */
#include "tests/vocplay/fake_voice_driver.h"

#include "core/bbs_config.h"
#include "core/bbs_path.h"
#include "platform/driver_host.h"
#include "platform/fake/fake_platform.h"
#include "platform/far_memory.h"
#include "tests/support/console_lines.h"
#include "vocplay/korvplay.h"
#include "vocplay/voc_player.h"
#include "vocplay/voc_stream.h"
#include "vocplay/voice_driver_calls.h"
#include "vocplay/voice_driver_loader.h"
#include "vocplay/voice_driver_start.h"

namespace {

FakeVoiceDriverState State;

// Does nothing until the player has registered a status word.
void StoreStatus(uint16_t value) {
  if (State.status_word != nullptr) __atomic_store_n(State.status_word, value, __ATOMIC_RELEASE);
}

// Follows the chain at the call's ES:DI the way a driver plays it, never
// past the memory the address reaches.
void RecordChain(VoiceCall* call) {
  // Only whole blocks are kept: a header or block reaching past the available memory ends the walk
  // with chain_terminated still false. A null address leaves the chain empty.
  FarAddress address{call->registers.es, call->registers.di};
  const uint8_t* bytes = static_cast<const uint8_t*>(FarPointer(address));
  uint32_t available = FarBytesAvailable(address);
  call->chain_terminated = false;
  uint32_t position = 0;
  while (bytes != nullptr && position < available) {
    if (bytes[position] == 0) {
      call->chain_terminated = true;
      break;
    }
    if (available - position < 4) break;
    // The length is 24 bits, low byte first, and leaves out the 4 header bytes: 10 27 00 is
    // 10,000, so the block takes 10,004.
    uint32_t size = 4u + (bytes[position + 1] | (bytes[position + 2] << 8) |
                          (static_cast<uint32_t>(bytes[position + 3]) << 16));
    // Comparing with the space left keeps position from ever passing available.
    if (size > available - position) break;
    position += size;
  }
  if (bytes != nullptr) call->chain.assign(reinterpret_cast<const char*>(bytes), position);
}

size_t OutputCount() {
  size_t count = 0;
  for (const VoiceCall& call : State.calls) count += call.registers.bx == voice_driver::kOutput;
  return count;
}

void Answer(DriverCallRecord* registers) {
  // Logged before the switch, so the record holds AX as received and not the answer, and the
  // console size shows what was printed before the call.
  State.calls.push_back(VoiceCall{*registers, std::string(), false, FakeConsoleOutput().size()});
  VoiceCall& call = State.calls.back();
  switch (registers->bx) {
    case voice_driver::kInit:
      registers->ax = State.init_answer;
      break;
    case voice_driver::kSetStatusWord:
      State.status_word =
          static_cast<uint16_t*>(FarPointer(FarAddress{registers->es, registers->di}));
      StoreStatus(0);
      break;
    case voice_driver::kOutput:
      RecordChain(&call);
      if (OutputCount() > State.max_outputs) {
        throw FakeRunaway{"the player kept handing buffers to the driver"};
      }
      // Unless plays_forever is set, a buffer counts as finished before the output call returns.
      StoreStatus(State.plays_forever ? 1 : 0);
      break;
    case voice_driver::kTerminate:
      StoreStatus(0);
      break;
    default:
      break;
  }
}

}  // namespace

FakeVoiceDriverState& FakeVoiceDriver() {
  return State;
}

void InstallFakeVoiceDriver() {
  // Also drops the old status word pointer and the test's settings, so init_answer and
  // plays_forever must be set after this.
  State = FakeVoiceDriverState();
  BindHostedVoiceDriver(voice_driver::kIdOffset, voice_driver::kId, Answer);
}

std::vector<uint16_t> RecordedVoiceFunctions() {
  std::vector<uint16_t> functions;
  for (const VoiceCall& call : State.calls) functions.push_back(call.registers.bx);
  return functions;
}

std::string PlayedBlocks() {
  // Calls other than output have an empty chain and add nothing.
  std::string blocks;
  for (const VoiceCall& call : State.calls) blocks += call.chain;
  return blocks;
}

// An id that does not fit is cut at the end of the image. length_bytes must be at least 1.
std::string VoiceDriverImage(size_t length_bytes, const char* id) {
  std::string image(length_bytes, '\x90');
  image[0] = '\xE9';
  for (size_t i = 0; id[i] != '\0' && voice_driver::kIdOffset + i < length_bytes; ++i) {
    image[voice_driver::kIdOffset + i] = id[i];
  }
  return image;
}

void ReclaimPlayerMemory() {
  ResetVocStream();
}

std::string StreamBufferBytes(FarAddress buffer, size_t count) {
  std::string bytes(count, '\0');
  // The count is narrowed to 16 bits, so it must not exceed 65,535.
  FarCopyToNear(bytes.data(), buffer, static_cast<uint16_t>(count));
  return bytes;
}

uint8_t StreamBufferByte(FarAddress buffer, size_t index) {
  return FarPeek8(FarAdvance(buffer, static_cast<uint32_t>(index)));
}

// Can be called again within a test, so it first releases the previous run's buffers. The machine
// is reset before the directory and driver file are added to it.
void PrepareVoicePage(uint8_t page_length_seconds) {
  ReclaimPlayerMemory();
  FakeReset();
  InstallFakeVoiceDriver();
  AddFakeBbs(page_length_seconds);
  FakeAddFile("/PAGE/CT-VOICE.DRV", VoiceDriverImage(193));
  ResetBbsPath();
  ResetBbsConfig();
  ResetVoiceDriverCalls();
  ResetVoiceDriverLoader();
  ResetVocStream();
  ResetVocPlayer();
}

int RunKorvplay() {
  return ErrorlevelOf([] { KorvplayMain(); });
}
