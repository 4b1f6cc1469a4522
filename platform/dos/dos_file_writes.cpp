// Writing files through INT 21h: create, write, rename, delete, make a
// directory. Apart from the reads, so the page players, which only read,
// link none of it.
#include "platform/dos/real_mode.h"
#include "platform/dos_services.h"

uint16_t DosCreateFile(const char* name, uint8_t attributes, DosHandle* handle) {
  DriverCallRecord r = DosRegisters(0x3C00);
  r.cx = attributes;
  r.dx = NearOffset(name);
  const uint16_t error = DosCall(&r);
  *handle = error == kDosOk ? static_cast<DosHandle>(r.ax) : -1;
  return error;
}

uint16_t DosWriteFile(DosHandle handle, const void* buffer, uint16_t count,
                      uint16_t* written_count) {
  DriverCallRecord r = DosRegisters(0x4000);
  r.bx = static_cast<uint16_t>(handle);
  r.cx = count;
  r.dx = NearOffset(buffer);
  const uint16_t error = DosCall(&r);
  *written_count = error == kDosOk ? r.ax : 0;
  return error;
}

// DS:DX the old name, ES:DI the new one; both in the data group.
uint16_t DosRenameFile(const char* old_name, const char* new_name) {
  DriverCallRecord r = DosRegisters(0x5600);
  r.dx = NearOffset(old_name);
  r.di = NearOffset(new_name);
  return DosCall(&r);
}

uint16_t DosDeleteFile(const char* name) {
  DriverCallRecord r = DosRegisters(0x4100);
  r.dx = NearOffset(name);
  return DosCall(&r);
}

uint16_t DosMakeDirectory(const char* name) {
  DriverCallRecord r = DosRegisters(0x3900);
  r.dx = NearOffset(name);
  return DosCall(&r);
}
