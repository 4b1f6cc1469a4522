// File operations whose failure ends the program: the DOS error code, or 100
// for a read that delivers fewer bytes than demanded, goes to the run-time
// error stop with the caller's site code.
#include "core/checked_file.h"

void ReadExactOrStop(DosHandle handle, void* buffer, uint16_t count, RuntimeSite site) {
  // A DOS error has already ended the program inside ReadSomeOrStop, so this comparison judges
  // only reads that DOS reported as successful: 300 bytes arriving for a demanded 512 stop with
  // error 100.
  if (ReadSomeOrStop(handle, buffer, count, site) != count) {
    RuntimeErrorStop(kRuntimeShortRead, site);
  }
}

// A short count, 0 at the end of the file included, is no error here; the caller must compare it
// with what it asked for.
uint16_t ReadSomeOrStop(DosHandle handle, void* buffer, uint16_t count, RuntimeSite site) {
  uint16_t read_count = 0;
  uint16_t error = DosReadFile(handle, buffer, count, &read_count);
  if (error != kDosOk) RuntimeErrorStop(error, site);
  return read_count;
}

void ReadExactFarOrStop(DosHandle handle, FarAddress buffer, uint16_t count, RuntimeSite site) {
  if (ReadSomeFarOrStop(handle, buffer, count, site) != count) {
    RuntimeErrorStop(kRuntimeShortRead, site);
  }
}

uint16_t ReadSomeFarOrStop(DosHandle handle, FarAddress buffer, uint16_t count, RuntimeSite site) {
  uint16_t read_count = 0;
  uint16_t error = DosReadFileFar(handle, buffer, count, &read_count);
  if (error != kDosOk) RuntimeErrorStop(error, site);
  return read_count;
}

uint32_t FilePositionOrStop(DosHandle handle, RuntimeSite site) {
  uint32_t position = 0;
  // Moving by 0 from the current position changes nothing but makes DOS report where the file
  // stands.
  uint16_t error = DosSeekFile(handle, 0, kDosSeekCurrent, &position);
  if (error != kDosOk) RuntimeErrorStop(error, site);
  return position;
}

void SeekOrStop(DosHandle handle, uint32_t position, RuntimeSite site) {
  uint32_t reached = 0;
  // The offset is signed, so positions must stay below 2^31 to fit it.
  uint16_t error = DosSeekFile(handle, static_cast<int32_t>(position), kDosSeekStart, &reached);
  if (error != kDosOk) RuntimeErrorStop(error, site);
}

void SeekToEndOrStop(DosHandle handle, RuntimeSite site) {
  uint32_t reached = 0;
  uint16_t error = DosSeekFile(handle, 0, kDosSeekEnd, &reached);
  if (error != kDosOk) RuntimeErrorStop(error, site);
}

uint32_t FileLengthOrStop(DosHandle handle, RuntimeSite site) {
  // The position must be taken before the seek to the end overwrites it: at 20 in a 6144-byte
  // file, this answers 6144 and returns to 20. All three seeks share one site code.
  uint32_t position = FilePositionOrStop(handle, site);
  uint32_t length = 0;
  uint16_t error = DosSeekFile(handle, 0, kDosSeekEnd, &length);
  if (error != kDosOk) RuntimeErrorStop(error, site);
  SeekOrStop(handle, position, site);
  return length;
}

void CloseOrStop(DosHandle handle, RuntimeSite site) {
  uint16_t error = DosCloseFile(handle);
  if (error != kDosOk) RuntimeErrorStop(error, site);
}
