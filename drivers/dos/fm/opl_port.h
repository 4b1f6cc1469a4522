// The OPL2 chip on the card's own ports, behind the sequencer's register
// interface: the register number goes to the address port (388h), the value
// to the data port (389h). The chip needs time after each: 3.3 us after an
// address and 23 us after a value. Both are waited out by reading the
// status port, 6 and 35 times; an ISA read takes about 1 us whatever the
// processor's speed, so no speed-calibrated loop is involved.
#pragma once

#include <stdint.h>

#include "drivers/fm/opl_chip.h"

enum : uint16_t { kOplAddressPort = 0x388, kOplDataPort = 0x389 };

class OplPortWriter final : public OplRegisters {
 public:
  // Only the first bank exists on an OPL2; writes to the second are dropped.
  void WriteRegister(uint16_t register_index, uint8_t value) override;
};
