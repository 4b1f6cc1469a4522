// Far addresses of the program's own memory: everything near lies in the
// data group, so its far address is DS and the near offset.
#include "platform/far_memory.h"

#include "platform/dos/real_mode.h"

FarAddress FarAddressOf(const void* memory, uint32_t) {
  return FarAddress{DataSegment(), NearOffset(memory)};
}
