// Builds VOC files and block chains byte by byte for the tests and the fuzz
// seed corpus. Every block is returned as its bytes (type, 24-bit length,
// payload); a file is the header followed by blocks. Nothing is checked:
// hostile cases are built on purpose with VocRawBlock or by cutting bytes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Little-endian fields.
std::string VocU16(uint16_t value);
std::string VocU24(uint32_t value);
std::string VocU32(uint32_t value);

// "Creative Voice File" 0x1A, the offset of the first block, the version
// (minor byte first: 0x010A is 1.10, 0x0114 is 1.20) and its check word
// (~version + 0x1234). A data_offset beyond 26 pads the header with zeros
// up to it; one below 26 still writes the 26 bytes.
std::string VocFileHeader(uint16_t data_offset = 26, uint16_t version = 0x010A);

// A block whose length field counts payload exactly.
std::string VocBlock(uint8_t type, const std::string& payload);
// A block whose length field says length_field, whatever the payload holds.
std::string VocRawBlock(uint8_t type, uint32_t length_field, const std::string& payload);

std::string VocSoundBlock(uint8_t time_constant, uint8_t pack, const std::string& data);  // 1
std::string VocContinuationBlock(const std::string& data);                                // 2
std::string VocSilenceBlock(uint16_t periods_minus_one, uint8_t time_constant);           // 3
std::string VocMarkerBlock(uint16_t value);                                               // 4
std::string VocTextBlock(const std::string& text);  // 5, the terminating 0 added
std::string VocRepeatBlock(uint16_t count);         // 6: count + 1 passes, 0xFFFF endless
std::string VocEndRepeatBlock();                    // 7
std::string VocExtendedBlock(uint16_t time_constant16, uint8_t pack, uint8_t mode);  // 8
std::string VocNewFormatBlock(uint32_t rate_hz, uint8_t bits, uint8_t channels, uint16_t format,
                              const std::string& data);  // 9
std::string VocTerminator();                             // 0

// 256 - 1,000,000 / rate, rounded to the nearest.
uint8_t VocTimeConstantFor(uint32_t rate_hz);
// 65536 - 256,000,000 / (channels x rate), rounded to the nearest.
uint16_t VocTimeConstant16For(uint32_t rate_hz, uint32_t channels);

// Sample data.
std::string VocPcm16Data(const std::vector<int16_t>& samples);
// sample_count 8-bit unsigned samples of a sine of frequency_hz at rate_hz,
// amplitude amplitude (1..127) around 0x80.
std::string VocTone8Data(uint32_t sample_count, uint32_t rate_hz, double frequency_hz,
                         int amplitude = 100);

// The blocks of seconds of 8-bit mono tone at rate_hz (time constant from
// the rate): a type 1 block, then type 2 blocks, each block at most
// max_block_bytes in all (header included), and a terminator when asked.
std::string VocToneChain(double seconds, uint32_t rate_hz = 22050, uint32_t max_block_bytes = 32768,
                         bool terminator = true, double frequency_hz = 440.0);
// A whole file: header and VocToneChain.
std::string VocToneFile(double seconds, uint32_t rate_hz = 22050, uint32_t max_block_bytes = 32768,
                        bool terminator = true);
