// A real-mode far address: a segment (paragraph number) and an offset in it.
// The drivers are handed such addresses in registers (ES:DI, DX:AX).
#pragma once

#include <stdint.h>

struct FarAddress {
  uint16_t segment;
  uint16_t offset;
};

inline bool FarIsNull(FarAddress address) {
  return address.segment == 0 && address.offset == 0;
}
