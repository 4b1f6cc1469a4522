// File operations whose failure no caller handles: any DOS error (or a read
// that returns fewer bytes than demanded) ends the program through the
// run-time error stop, naming the call site.
#pragma once

#include <stdint.h>

#include "core/runtime_error.h"
#include "platform/dos_services.h"

// Reads exactly count bytes, else the stop (error 100 when short).
void ReadExactOrStop(DosHandle handle, void* buffer, uint16_t count, RuntimeSite site);
// Reads up to count bytes and answers how many arrived.
uint16_t ReadSomeOrStop(DosHandle handle, void* buffer, uint16_t count, RuntimeSite site);
// The same two reads straight into far memory (a DOS block, a far heap piece).
void ReadExactFarOrStop(DosHandle handle, FarAddress buffer, uint16_t count, RuntimeSite site);
uint16_t ReadSomeFarOrStop(DosHandle handle, FarAddress buffer, uint16_t count, RuntimeSite site);
uint32_t FilePositionOrStop(DosHandle handle, RuntimeSite site);
void SeekOrStop(DosHandle handle, uint32_t position, RuntimeSite site);
void SeekToEndOrStop(DosHandle handle, RuntimeSite site);
// The length in bytes; the position is left where it was.
uint32_t FileLengthOrStop(DosHandle handle, RuntimeSite site);
void CloseOrStop(DosHandle handle, RuntimeSite site);
