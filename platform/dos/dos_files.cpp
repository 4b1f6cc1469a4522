// Files and the directory search through INT 21h.
#include "platform/dos/real_mode.h"
#include "platform/dos_services.h"

namespace {

// The disk transfer area of find first: the program's own, so the command
// tail in the PSP is never written over.
uint8_t SearchArea[128];

}  // namespace

// On failure *handle becomes -1 and the result is DOS's error code, or 150 and up for a critical
// error (see DosCall).
uint16_t DosOpenFile(const char* name, uint8_t open_mode, DosHandle* handle) {
  DriverCallRecord r = DosRegisters(static_cast<uint16_t>(0x3D00 | open_mode));
  r.dx = NearOffset(name);
  const uint16_t error = DosCall(&r);
  *handle = error == kDosOk ? static_cast<DosHandle>(r.ax) : -1;
  return error;
}

// Reaching the end of the file is no error: DOS then succeeds with a short count, or 0, so callers
// must look at *read_count too.
uint16_t DosReadFile(DosHandle handle, void* buffer, uint16_t count, uint16_t* read_count) {
  DriverCallRecord r = DosRegisters(0x3F00);
  r.bx = static_cast<uint16_t>(handle);
  r.cx = count;
  r.dx = NearOffset(buffer);
  const uint16_t error = DosCall(&r);
  *read_count = error == kDosOk ? r.ax : 0;
  return error;
}

uint16_t DosReadFileFar(DosHandle handle, FarAddress buffer, uint16_t count, uint16_t* read_count) {
  DriverCallRecord r = DosRegisters(0x3F00);
  r.bx = static_cast<uint16_t>(handle);
  r.cx = count;
  // DOS stores the data at DS:DX, so the buffer's own segment replaces the data segment that
  // DosRegisters put in.
  r.ds = buffer.segment;
  r.dx = buffer.offset;
  const uint16_t error = DosCall(&r);
  *read_count = error == kDosOk ? r.ax : 0;
  return error;
}

uint16_t DosSeekFile(DosHandle handle, int32_t offset, uint8_t origin, uint32_t* position) {
  DriverCallRecord r = DosRegisters(static_cast<uint16_t>(0x4200 | origin));
  r.bx = static_cast<uint16_t>(handle);
  // The signed offset travels as two halves, high in CX and low in DX: -2 becomes FFFFh and FFFEh.
  // The new position comes back the same way in DX:AX.
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(offset);
  const uint16_t error = DosCall(&r);
  *position = error == kDosOk ? (static_cast<uint32_t>(r.dx) << 16) | r.ax : 0;
  return error;
}

uint16_t DosCloseFile(DosHandle handle) {
  DriverCallRecord r = DosRegisters(0x3E00);
  r.bx = static_cast<uint16_t>(handle);
  return DosCall(&r);
}

uint16_t DosFindFirst(const char* name, uint8_t attribute_mask) {
  DriverCallRecord area = DosRegisters(0x1A00);
  area.dx = NearOffset(SearchArea);
  // Must come before the search, because function 4Eh writes the entry it finds to the current
  // transfer area.
  DosCall(&area);
  DriverCallRecord r = DosRegisters(0x4E00);
  r.cx = attribute_mask;
  r.dx = NearOffset(name);
  return DosCall(&r);
}

// Subfunction 0 in AL reads the attributes into CX. A 0 in *attributes is also what a file with no
// attribute set gives, so only the returned code tells failure apart.
uint16_t DosGetFileAttributes(const char* name, uint8_t* attributes) {
  DriverCallRecord r = DosRegisters(0x4300);
  r.dx = NearOffset(name);
  const uint16_t error = DosCall(&r);
  *attributes = error == kDosOk ? static_cast<uint8_t>(r.cx) : 0;
  return error;
}
