// A recording stand-in for the resident FM driver, installed at interrupt
// vectors of the fake platform, and a fixture that prepares a whole page:
// a BBS directory with its two configuration records, a CMF file and the
// player's globals back at their start values.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "drivers/fm/fm_driver_interface.h"
#include "platform/driver_call.h"

struct FmCall {
  uint8_t vector;
  DriverCallRecord registers;  // as the driver received them
  size_t console_bytes;        // console output written before the call
};

struct FakeFmDriverState {
  std::vector<FmCall> calls;
  uint16_t reset_answer[256];        // AX for BX = 8, per vector (0 after reset)
  uint16_t play_answer = 0;          // AX for BX = 6
  uint8_t status_after_play = 0xFF;  // the status byte once the music starts
  uint8_t* status_byte = nullptr;    // from BX = 1
};

FakeFmDriverState& FakeFmDriver();
// Clears the record and the answers (every reset answers 0).
void ResetFakeFmDriver();
// Installs the recording driver at vector, behind the "FMDRV" signature
// (or behind signature, when given).
void InstallFakeFmDriver(uint8_t vector, const char* signature = fm_driver::kSignature);
// The BX of every recorded call, in order.
std::vector<uint16_t> RecordedFunctions();

// A small CMF file: the header fields the loader reads, an instrument table
// of count 16-byte records right after the header and some music bytes.
struct CmfFixture {
  uint16_t ticks_per_second = 96;
  uint16_t instrument_count = 2;
  int32_t instrument_offset = -1;  // -1: right after the 40-byte header
  int32_t music_offset = -1;       // -1: right after the table
  size_t music_bytes = 8;
  size_t total_bytes = 0;  // nonzero: cut or padded to this size
};
std::string CmfBytes(const CmfFixture& fixture);

// Sets up the fake machine for a run of the player: KOR=/BBS with its
// CONFIG.KOR (page_length_seconds) and CONSTANT.KOR, current directory
// /PAGE, the player's globals as at program start, no driver installed.
void PrepareFakePage(uint8_t page_length_seconds);
// Runs the program's main body to its end; the errorlevel.
int RunKorcplay();
