/*
 * Assembles VOC bytes by joining strings. The field writers give little-endian integers,
 * VocRawBlock puts a type and a 24-bit length before a payload, and the typed block functions go
 * through VocBlock, which takes that length from the payload. VocToneChain generates one run of
 * samples and cuts it into blocks, and VocToneFile puts a header in front of such a chain.
 */
#include "tests/support/voc_writer.h"

#include <math.h>

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

std::string VocU16(uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string VocU24(uint32_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                     static_cast<char>((value >> 16) & 0xFF)};
}

std::string VocU32(uint32_t value) {
  return VocU16(static_cast<uint16_t>(value & 0xFFFF)) + VocU16(static_cast<uint16_t>(value >> 16));
}

std::string VocFileHeader(uint16_t data_offset, uint16_t version) {
  std::string header = std::string("Creative Voice File") + '\x1A';
  header += VocU16(data_offset);
  header += VocU16(version);
  // The sum is worked out in int and cut to 16 bits: for version 0x010A the low word of ~version
  // is 0xFEF5, and adding 0x1234 leaves 0x1129.
  header += VocU16(static_cast<uint16_t>(~version + 0x1234));
  if (data_offset > header.size()) header.append(data_offset - header.size(), '\0');
  return header;
}

std::string VocRawBlock(uint8_t type, uint32_t length_field, const std::string& payload) {
  return std::string(1, static_cast<char>(type)) + VocU24(length_field) + payload;
}

std::string VocBlock(uint8_t type, const std::string& payload) {
  return VocRawBlock(type, static_cast<uint32_t>(payload.size()), payload);
}

std::string VocSoundBlock(uint8_t time_constant, uint8_t pack, const std::string& data) {
  return VocBlock(1, std::string{static_cast<char>(time_constant), static_cast<char>(pack)} + data);
}

std::string VocContinuationBlock(const std::string& data) {
  return VocBlock(2, data);
}

std::string VocSilenceBlock(uint16_t periods_minus_one, uint8_t time_constant) {
  return VocBlock(3, VocU16(periods_minus_one) + static_cast<char>(time_constant));
}

std::string VocMarkerBlock(uint16_t value) {
  return VocBlock(4, VocU16(value));
}

std::string VocTextBlock(const std::string& text) {
  // The closing zero is part of the payload and so of the length: "hi" gives a length field of 3.
  return VocBlock(5, text + '\0');
}

std::string VocRepeatBlock(uint16_t count) {
  return VocBlock(6, VocU16(count));
}

std::string VocEndRepeatBlock() {
  return VocBlock(7, "");
}

std::string VocExtendedBlock(uint16_t time_constant16, uint8_t pack, uint8_t mode) {
  return VocBlock(8, VocU16(time_constant16) + static_cast<char>(pack) + static_cast<char>(mode));
}

std::string VocNewFormatBlock(uint32_t rate_hz, uint8_t bits, uint8_t channels, uint16_t format,
                              const std::string& data) {
  return VocBlock(9, VocU32(rate_hz) + static_cast<char>(bits) + static_cast<char>(channels) +
                         VocU16(format) + std::string(4, '\0') + data);
}

std::string VocTerminator() {
  return std::string(1, '\0');
}

uint8_t VocTimeConstantFor(uint32_t rate_hz) {
  // For 22050 Hz this is 256 - 45.35 = 210.65, stored as 211.
  return static_cast<uint8_t>(lround(256.0 - 1000000.0 / rate_hz));
}

uint16_t VocTimeConstant16For(uint32_t rate_hz, uint32_t channels) {
  // 8000 Hz mono gives 65536 - 32000 = 33536 (0x8300), and two channels at that rate give 65536 -
  // 16000 = 49536 (0xC180).
  return static_cast<uint16_t>(lround(65536.0 - 256000000.0 / (channels * rate_hz)));
}

std::string VocPcm16Data(const std::vector<int16_t>& samples) {
  std::string data;
  data.reserve(samples.size() * 2);
  for (int16_t sample : samples) data += VocU16(static_cast<uint16_t>(sample));
  return data;
}

std::string VocTone8Data(uint32_t sample_count, uint32_t rate_hz, double frequency_hz,
                         int amplitude) {
  std::string data(sample_count, '\0');
  for (uint32_t i = 0; i < sample_count; ++i) {
    const double value = 128.0 + amplitude * sin(2.0 * kPi * frequency_hz * i / rate_hz);
    // The default amplitude of 100 keeps the values within 28 to 228. An amplitude over 127 could
    // leave the range of a byte and wrap.
    data[i] = static_cast<char>(lround(value));
  }
  return data;
}

std::string VocToneChain(double seconds, uint32_t rate_hz, uint32_t max_block_bytes,
                         bool terminator, double frequency_hz) {
  const uint32_t sample_count = static_cast<uint32_t>(lround(seconds * rate_hz));
  const std::string samples = VocTone8Data(sample_count, rate_hz, frequency_hz);
  std::string chain;
  uint32_t done = 0;
  bool first = true;
  // The test of first forces one pass even for zero samples, so the chain still opens with a type
  // 1 block that states the rate.
  while (done < sample_count || first) {
    // Type and length take 4 bytes, and the first block adds its time constant and pack bytes. A
    // limit of 32768 thus leaves room for 32762 samples, then 32764 in each later block.
    const uint32_t header_bytes = first ? 6 : 4;
    // With a limit too small for the header a block still takes one sample and exceeds the limit,
    // because a room of zero would keep the loop from advancing.
    const uint32_t room = max_block_bytes > header_bytes ? max_block_bytes - header_bytes : 1;
    const uint32_t take = sample_count - done < room ? sample_count - done : room;
    const std::string data = samples.substr(done, take);
    chain +=
        first ? VocSoundBlock(VocTimeConstantFor(rate_hz), 0, data) : VocContinuationBlock(data);
    done += take;
    first = false;
  }
  if (terminator) chain += VocTerminator();
  return chain;
}

std::string VocToneFile(double seconds, uint32_t rate_hz, uint32_t max_block_bytes,
                        bool terminator) {
  return VocFileHeader() + VocToneChain(seconds, rate_hz, max_block_bytes, terminator);
}
