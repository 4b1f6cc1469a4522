// The CMF format; described in cmf.h.
#include "formats/cmf.h"

// Judges a CMF image from its size and header fields alone, using the timer-divisor calculation to
// refuse clock rates the interval timer cannot reach.
const char kCmfSignature[4] = {'C', 'T', 'M', 'F'};

bool CmfClockDivisor(uint16_t ticks_per_second, uint16_t* divisor) {
  if (ticks_per_second == 0) return false;
  const uint32_t quotient = kPitInputClockHz / ticks_per_second;
  if (quotient > 0xFFFF) return false;
  *divisor = static_cast<uint16_t>(quotient);
  return true;
}

CmfImageVerdict JudgeCmfImage(const uint8_t* image, uint32_t length_bytes,
                              uint16_t max_instruments) {
  if (length_bytes > kCmfLargestImageBytes) return kCmfTooLarge;
  // Must come before the header fields are read, since InstrumentCount ends at byte 37.
  if (length_bytes < kCmfHeaderReadBytes) return kCmfTooShort;
  uint16_t divisor = 0;
  if (!CmfClockDivisor(CmfTicksPerSecond(image), &divisor)) return kCmfNoClockDivisor;
  const uint16_t count = CmfInstrumentCount(image);
  if (count > max_instruments) return kCmfTooManyInstruments;
  // Summed in 32 bits: 4,096 records of 16 bytes already make 65,536, which would wrap a uint16_t.
  const uint32_t table_end = static_cast<uint32_t>(CmfInstrumentOffset(image)) +
                             uint32_t{count} * kCmfInstrumentRecordBytes;
  if (table_end > length_bytes) return kCmfOutsideFile;
  if (CmfMusicOffset(image) >= length_bytes) return kCmfOutsideFile;
  return kCmfPlayable;
}
