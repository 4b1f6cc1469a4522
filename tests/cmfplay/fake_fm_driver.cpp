/*
 * Answers driver calls the way a test has set them up and keeps a record of each. A call enters
 * through the handler of its vector, which passes the vector number on to Answer; that saves the
 * registers, then replies according to BX. All vectors share one State, so the calls stay in order
 * across several installed drivers. The rest builds CMF images from a fixture and puts the fake
 * machine and the player's globals back to their start, which has to happen before a driver is
 * installed.
 */
#include "tests/cmfplay/fake_fm_driver.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <utility>

#include "cmfplay/cmf_loader.h"
#include "cmfplay/cmf_player.h"
#include "cmfplay/fm_driver_binding.h"
#include "cmfplay/korcplay.h"
#include "core/bbs_config.h"
#include "core/bbs_path.h"
#include "platform/driver_host.h"
#include "platform/fake/fake_platform.h"
#include "platform/far_memory.h"
#include "tests/support/fake_machine.h"

namespace {

FakeFmDriverState State;

void Answer(uint8_t vector, DriverCallRecord* registers) {
  // Recorded before AX is overwritten with the answer, so a test sees what the driver was handed.
  // The console length lets a test tell whether a line was printed before or after the call.
  State.calls.push_back(FmCall{vector, *registers, FakeConsoleOutput().size()});
  switch (registers->bx) {
    case fm_driver::kSetStatusByte:
      State.status_byte =
          static_cast<uint8_t*>(FarPointer(FarAddress{registers->dx, registers->ax}));
      if (State.status_byte != nullptr) *State.status_byte = 0;
      registers->ax = 0;
      break;
    case fm_driver::kPlayMusic:
      registers->ax = State.play_answer;
      // A refused play leaves the status byte as it was; only an accepted one sets the value that
      // the polling loop then reads.
      if (State.play_answer == 0 && State.status_byte != nullptr) {
        *State.status_byte = State.status_after_play;
      }
      break;
    case fm_driver::kReset:
      registers->ax = State.reset_answer[vector];
      // A reset clears the status byte too, but its address is kept, so a later play can still
      // write to it.
      if (State.status_byte != nullptr) *State.status_byte = 0;
      break;
    default:
      registers->ax = 0;
      break;
  }
}

// A handler receives only the registers, so the vector has to be built into the function itself,
// one instance for each number.
template <uint8_t kVector>
void AnswerAt(DriverCallRecord* registers) {
  Answer(kVector, registers);
}

template <size_t... kIndex>
constexpr auto MakeHandlers(std::index_sequence<kIndex...>) {
  return std::array<HostedDriverHandler, sizeof...(kIndex)>{
      &AnswerAt<static_cast<uint8_t>(kIndex)>...};
}

const auto kHandlers = MakeHandlers(std::make_index_sequence<256>{});

// Stores the low byte first. The caller must make sure that offset + 1 lies within bytes.
void PutWord(std::string* bytes, size_t offset, uint16_t value) {
  (*bytes)[offset] = static_cast<char>(value & 0xFF);
  (*bytes)[offset + 1] = static_cast<char>(value >> 8);
}

}  // namespace

FakeFmDriverState& FakeFmDriver() {
  return State;
}

void ResetFakeFmDriver() {
  State = FakeFmDriverState();
  memset(State.reset_answer, 0, sizeof(State.reset_answer));
}

void InstallFakeFmDriver(uint8_t vector, const char* signature) {
  BindHostedInterruptDriver(vector, fm_driver::kSignatureOffset, signature, kHandlers[vector]);
}

std::vector<uint16_t> RecordedFunctions() {
  std::vector<uint16_t> functions;
  for (const FmCall& call : State.calls) functions.push_back(call.registers.bx);
  return functions;
}

// Lays out header, table and music, with negative offsets meaning packed. The defaults put two
// records at 40 to 72 and the music at 72, for 80 bytes in all.
std::string CmfBytes(const CmfFixture& fixture) {
  const size_t header_bytes = kCmfHeaderBytes;
  size_t instrument_offset =
      fixture.instrument_offset < 0 ? header_bytes : static_cast<size_t>(fixture.instrument_offset);
  size_t table_end =
      instrument_offset + size_t{fixture.instrument_count} * kCmfInstrumentRecordBytes;
  size_t music_offset =
      fixture.music_offset < 0 ? table_end : static_cast<size_t>(fixture.music_offset);
  size_t natural_size =
      std::max(std::max(header_bytes, table_end), music_offset + fixture.music_bytes);
  std::string bytes(natural_size, '\0');
  memcpy(&bytes[0], "CTMF\x01\x01", 6);
  PutWord(&bytes, kCmfInstrumentOffsetField, static_cast<uint16_t>(instrument_offset));
  PutWord(&bytes, kCmfMusicOffsetField, static_cast<uint16_t>(music_offset));
  PutWord(&bytes, kCmfTicksPerQuarterField, 48);
  PutWord(&bytes, kCmfTicksPerSecondField, fixture.ticks_per_second);
  PutWord(&bytes, kCmfInstrumentCountField, fixture.instrument_count);
  for (size_t i = 0;
       i < fixture.instrument_count && instrument_offset + i * 16 + 16 <= bytes.size(); ++i) {
    // Gives each record a first byte of its own, so a test can recognise record 0 by 0x21.
    bytes[instrument_offset + i * 16] = static_cast<char>(0x21 + i);
  }
  // Music: a note on, its note off and the end of track, then padding.
  const char music[] = {0x00, '\x90', 0x3C, 0x7F,   0x10, '\x80',
                        0x3C, 0x00,   0x00, '\xFF', 0x2F, 0x00};
  for (size_t i = 0; i < fixture.music_bytes && music_offset + i < bytes.size(); ++i) {
    bytes[music_offset + i] = i < sizeof(music) ? music[i] : 0;
  }
  // Resized last, so the header keeps the offsets and count of the full layout even when the data
  // they name has been cut off.
  if (fixture.total_bytes != 0) bytes.resize(fixture.total_bytes, '\0');
  return bytes;
}

void PrepareFakePage(uint8_t page_length_seconds) {
  FakeReset();
  ResetFakeFmDriver();
  AddFakeBbs(page_length_seconds);
  ResetBbsPath();
  ResetBbsConfig();
  ResetFmDriverBinding();
  ResetCmfPlayer();
  ResetCmfLoader();
}

int RunKorcplay() {
  return ErrorlevelOf([] { KorcplayMain(); });
}
