// The page rules; see page_format.h.
#include "vocconv/page/page_format.h"

// Chooses the block type and rate a page carries and tells which cards play it, keeping no state
// between calls. For 8-bit mono, PlanPage searches the 256 time constants for the nearest playable
// rate, and PageCardNote then judges that rate, not the one asked for. The divisor here runs from
// 1 to 256, so it is never zero, and the rate is rounded down to whole Hz.
uint32_t PageRateOfTimeConstant(uint8_t time_constant) {
  return 1000000u / (256u - time_constant);
}

uint8_t TimeConstantForRate(uint32_t rate_hz) {
  uint32_t best = 0;
  uint32_t best_distance = 0xFFFFFFFFu;
  for (uint32_t time_constant = 0; time_constant < 256; ++time_constant) {
    const uint32_t played = PageRateOfTimeConstant(static_cast<uint8_t>(time_constant));
    const uint32_t distance = played > rate_hz ? played - rate_hz : rate_hz - played;
    // Strictly less, so of two equally near rates the lower time constant, the slower one, is
    // kept.
    if (distance < best_distance) {
      best = time_constant;
      best_distance = distance;
    }
  }
  return static_cast<uint8_t>(best);
}

uint32_t DefaultPageRateHz(uint32_t input_rate_hz) {
  if (input_rate_hz < kMinPageRateHz) return kMinPageRateHz;
  if (input_rate_hz > kEveryCardRateHz) return kEveryCardRateHz;
  return input_rate_hz;
}

PagePlan PlanPage(uint32_t rate_hz, uint32_t bits, uint32_t channels) {
  PagePlan plan;
  plan.bits = bits;
  plan.channels = channels;
  if (bits == 8 && channels == 1) {
    uint8_t time_constant = TimeConstantForRate(rate_hz);
    // For 22,050 Hz the nearest constant is 211, which plays at 22,222 Hz. That is over the limit,
    // so 210 is taken, at 21,739 Hz.
    if (rate_hz <= kEveryCardRateHz && PageRateOfTimeConstant(time_constant) > kEveryCardRateHz) {
      --time_constant;  // the next slower rate
    }
    plan.block_type = 1;
    plan.time_constant = time_constant;
    plan.rate_hz = PageRateOfTimeConstant(time_constant);
  } else {
    plan.block_type = 9;
    plan.rate_hz = rate_hz;
  }
  return plan;
}

// a > 256 b, for whole numbers, is b <= (a - 1) / 256: no product to
// overflow.
bool PageRateTooFar(uint32_t input_rate_hz, uint32_t page_rate_hz) {
  if (input_rate_hz == 0 || page_rate_hz == 0) return true;
  // For a page at 22,050 Hz, 22,049 / 256 is 86, so an input at 86 Hz is too far and one at 87 Hz
  // is not.
  return input_rate_hz <= (page_rate_hz - 1) / kMaxRateRatio ||
         page_rate_hz <= (input_rate_hz - 1) / kMaxRateRatio;
}

const char* PageCardNote(const PagePlan& plan) {
  if (plan.bits == 16) {
    return "16-bit plays natively on an SB16 only; 8-bit mono on every card";
  }
  if (plan.channels == 2 && plan.rate_hz > kEveryCardRateHz) {
    return "stereo above 22,050 Hz plays natively on an SB16 only";
  }
  if (plan.channels == 2) {
    return "stereo plays natively on an SB Pro (DSP 3.xx) or an SB16 only";
  }
  // The higher limit is tested first; the 22,050 Hz test below would also match these rates and
  // give the wrong note.
  if (plan.rate_hz > kHighSpeedRateHz) {
    return "8-bit mono above 44,100 Hz plays natively on an SB16 only";
  }
  if (plan.rate_hz > kEveryCardRateHz) {
    return "8-bit mono above 22,050 Hz needs an SB 2.0 (DSP 2.01) or later";
  }
  return nullptr;
}
