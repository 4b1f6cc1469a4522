// What a name stands for, through INT 21h: true names (function 60h), the
// device bit of IOCTL function 4400h, and a rename that shows two names to
// be one file where true names cannot (one host folder mounted as two
// drives of an emulator, a network drive). Only the converter asks.
#include "platform/dos/real_mode.h"
#include "platform/dos_services.h"

namespace {

// Function 60h writes at most 128 bytes, its terminating 0 included.
char TrueNames[2][128];

bool TrueName(const char* name, char* true_name) {
  DriverCallRecord r = DosRegisters(0x6000);
  r.si = NearOffset(name);
  r.di = NearOffset(true_name);
  return DosCall(&r) == kDosOk;
}

bool SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// A file, not a folder or a volume label: only files are renamed to see.
bool FileExists(const char* name) {
  uint8_t attributes = 0;
  return DosGetFileAttributes(name, &attributes) == kDosOk &&
         (attributes & (kDosAttrDirectory | kDosAttrVolumeLabel)) == 0;
}

bool Exists(const char* name) {
  uint8_t attributes = 0;
  return DosGetFileAttributes(name, &attributes) == kDosOk;
}

// Renames b to a free name beside it (KORVSnnn.$$$, nnn hexadecimal) for
// a moment: when a is gone while b is away, the two are one file. b takes
// its own name back at once. A folder with no free name of the 4,096
// (never the case in a root folder of 512 entries) cannot be shown to
// hold two files: the two are taken for one, so nothing is written.
bool GoneWhileRenamed(const char* a, const char* b) {
  static const char kHex[] = "0123456789ABCDEF";
  ShortText away;
  TextAssign(&away, b);
  uint16_t folder = 0;
  for (uint16_t i = 0; i < away.length; ++i) {
    if (away.bytes[i] == '\\' || away.bytes[i] == ':' || away.bytes[i] == '/') folder = i + 1;
  }
  for (uint16_t n = 0; n < 0x1000; ++n) {
    away.length = folder;
    away.bytes[folder] = '\0';
    TextAppend(&away, "KORVS");
    for (int shift = 8; shift >= 0; shift -= 4) TextAppendChar(&away, kHex[(n >> shift) & 0xF]);
    TextAppend(&away, ".$$$");
    if (Exists(away.bytes)) continue;
    if (DosRenameFile(b, away.bytes) != kDosOk) return false;
    const bool gone = !FileExists(a);
    DosRenameFile(away.bytes, b);
    return gone;
  }
  return true;
}

}  // namespace

bool DosSameFile(const char* a, const char* b) {
  if (!TrueName(a, TrueNames[0]) || !TrueName(b, TrueNames[1])) return false;
  if (SameText(TrueNames[0], TrueNames[1])) return true;
  return FileExists(a) && FileExists(b) && GoneWhileRenamed(a, b);
}

bool DosIsDevice(const char* name) {
  DosHandle handle = -1;
  if (DosOpenFile(name, kDosOpenReadDenyNone, &handle) != kDosOk) return false;
  DriverCallRecord r = DosRegisters(0x4400);
  r.bx = static_cast<uint16_t>(handle);
  const bool device = DosCall(&r) == kDosOk && (r.dx & 0x80) != 0;
  DosCloseFile(handle);
  return device;
}
