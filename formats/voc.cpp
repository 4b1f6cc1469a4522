// The VOC format; described in voc.h.
#include "formats/voc.h"

// Recognises and writes the VOC file header, and steps through a block chain in memory; a walker
// passes each next_position back in until a terminator or cut block is found.
const uint8_t kVocSignature[kVocSignatureBytes] = {'C', 'r', 'e', 'a', 't', 'i', 'v',
                                                   'e', ' ', 'V', 'o', 'i', 'c', 'e',
                                                   ' ', 'F', 'i', 'l', 'e', 0x1A};

bool VocSignatureMatches(const uint8_t* header) {
  for (uint16_t i = 0; i < kVocSignatureBytes; ++i) {
    if (header[i] != kVocSignature[i]) return false;
  }
  return true;
}

void VocWriteFileHeader(uint8_t* header, uint16_t data_offset, uint16_t version) {
  for (uint16_t i = 0; i < kVocSignatureBytes; ++i) header[i] = kVocSignature[i];
  VocWriteLe16(header + kVocDataOffsetField, data_offset);
  VocWriteLe16(header + kVocVersionField, version);
  VocWriteLe16(header + kVocVersionCheckField, VocVersionCheck(version));
}

VocBlockFound VocFindBlock(const uint8_t* chain, uint32_t chain_bytes, uint32_t position,
                           VocBlockAt* block) {
  // The bounds test comes first because it guards the read of the type byte.
  if (position >= chain_bytes || chain[position] == kVocBlockTerminator) {
    return kVocFoundTerminator;
  }
  if (chain_bytes - position < kVocBlockHeaderBytes) return kVocFoundCut;
  block->type = chain[position];
  block->payload_position = position + kVocBlockHeaderBytes;
  block->payload_bytes = VocBlockLength(chain + position);
  // Compared with the bytes left, so no sum can wrap. In a 10-byte chain, a block at 0 may carry 6
  // bytes; next_position is then 10, reported as a terminator.
  if (block->payload_bytes > chain_bytes - block->payload_position) return kVocFoundCut;
  block->next_position = block->payload_position + block->payload_bytes;
  return kVocFoundBlock;
}
