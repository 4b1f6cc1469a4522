// What a page sound is made of, and which Sound Blaster plays it: the
// rules both converters (korvconv on Linux, KORVCONV.EXE on DOS) share.
//
// A page is 8-bit mono (a VOC type 1 block, whose rate is a time constant:
// 1,000,000 / (256 - TC) Hz) or 16-bit or stereo (a type 9 block, whose
// rate is exact). What each card plays without help:
//   8-bit mono up to 22,050 Hz      every card, in the DSP's normal mode
//   8-bit mono up to 44,100 Hz      high-speed mode, DSP 2.01 and later
//   stereo up to 22,050 Hz          DSP 3.xx (SB Pro) and later
//   16-bit, or anything faster      DSP 4.xx (SB16) only
// Portable: plain functions, no library.
#pragma once

#include <stdint.h>

enum : uint32_t {
  kMinPageRateHz = 4000,
  kMaxPageRateHz = 48000,
  // The fastest rate every card plays, and the default page's ceiling.
  kEveryCardRateHz = 22050,
  kHighSpeedRateHz = 44100,
};

// The most the input's rate and the page's may lie apart, either way, in
// times: a sound further off is no sound a page can carry (a WAV header
// saying 1 Hz), and converting it would take a rate converter's work
// without bound.
enum : uint32_t { kMaxRateRatio = 256 };

// What the page's sound block says.
struct PagePlan {
  uint8_t block_type = 1;     // 1 (8-bit mono) or 9 (16-bit or stereo)
  uint8_t time_constant = 0;  // type 1 only
  uint32_t rate_hz = 0;       // the rate the page plays at (per channel)
  uint32_t bits = 8;          // 8 or 16
  uint32_t channels = 1;      // 1 or 2
};

// The rate a type 1 time constant plays at.
uint32_t PageRateOfTimeConstant(uint8_t time_constant);
// The time constant whose rate lies nearest rate_hz.
uint8_t TimeConstantForRate(uint32_t rate_hz);
// The page's rate when none is asked for: the input's, held to the page
// range and to the rate every card plays.
uint32_t DefaultPageRateHz(uint32_t input_rate_hz);
// The plan for a page of bits and channels at about rate_hz. A type 1
// block plays at its time constant's rate, the nearest to rate_hz, but
// never above 22,050 Hz when rate_hz is not, so a page every card plays
// stays one; a type 9 block carries the rate exactly.
PagePlan PlanPage(uint32_t rate_hz, uint32_t bits, uint32_t channels);
// True when input_rate_hz lies more than kMaxRateRatio times from
// page_rate_hz, or either is 0.
bool PageRateTooFar(uint32_t input_rate_hz, uint32_t page_rate_hz);
// One line saying which cards play the plan natively, or nullptr when
// every card does.
const char* PageCardNote(const PagePlan& plan);
