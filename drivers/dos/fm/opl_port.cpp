// The OPL2 port writer; see opl_port.h.
#include "drivers/dos/fm/opl_port.h"

#include "drivers/dos/fm/port_io.h"

namespace {

enum : uint8_t { kReadsAfterAddress = 6, kReadsAfterData = 35 };

void WaitReads(uint8_t count) {
  for (uint8_t i = 0; i < count; ++i) PortRead8(kOplAddressPort);
}

}  // namespace

void OplPortWriter::WriteRegister(uint16_t register_index, uint8_t value) {
  // Without this return the cast below would turn 0x1B0 into 0xB0 and overwrite a first-bank
  // register.
  if (register_index > 0xFF) return;
  PortWrite8(kOplAddressPort, static_cast<uint8_t>(register_index));
  WaitReads(kReadsAfterAddress);
  PortWrite8(kOplDataPort, value);
  // Waiting here, before returning, lets the next call write its address at once.
  WaitReads(kReadsAfterData);
}
