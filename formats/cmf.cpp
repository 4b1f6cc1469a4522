// The CMF format; described in cmf.h.
#include "formats/cmf.h"

const char kCmfSignature[4] = {'C', 'T', 'M', 'F'};

bool CmfClockDivisor(uint16_t ticks_per_second, uint16_t* divisor) {
  if (ticks_per_second == 0) return false;
  const uint32_t quotient = kPitInputClockHz / ticks_per_second;
  if (quotient > 0xFFFF) return false;
  *divisor = static_cast<uint16_t>(quotient);
  return true;
}
