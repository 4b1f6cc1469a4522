// DOS services as the page players see them: files, the directory search,
// the environment, the command line, the current directory, conventional
// memory in paragraphs, a millisecond wait and the end of the process.
//
// Every call answers with a DOS error code (0 = done), exactly as INT 21h
// would leave it in AX with the carry set. The Linux stand-in lives in
// platform/linux/, the in-memory fake the unit tests use in platform/fake/.
#pragma once

#include <stdint.h>

#include "platform/far_address.h"
#include "platform/short_text.h"

// DOS error codes the players meet. Device errors come as 150 plus the DOS
// critical-error code (general failure: 150 + 12).
enum : uint16_t {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosMemoryChainDamaged = 7,
  kDosNotEnoughMemory = 8,
  kDosNoMoreFiles = 18,
  kDosCriticalErrorBase = 150,
  kDosGeneralFailure = 162,
};

// Directory entry attribute bits (find first mask, get attributes).
enum : uint8_t {
  kDosAttrReadOnly = 0x01,
  kDosAttrHidden = 0x02,
  kDosAttrSystem = 0x04,
  kDosAttrVolumeLabel = 0x08,
  kDosAttrDirectory = 0x10,
  kDosAttrArchive = 0x20,
  kDosAttrAny = 0x3F,
};

// Open mode 40h: read access, deny none.
enum : uint8_t { kDosOpenReadDenyNone = 0x40 };

// Positioning origins of INT 21h function 42h.
enum : uint8_t { kDosSeekStart = 0, kDosSeekCurrent = 1, kDosSeekEnd = 2 };

typedef int16_t DosHandle;

// --- Files -----------------------------------------------------------------
// Opening a directory fails with kDosAccessDenied, as under DOS.
uint16_t DosOpenFile(const char* name, uint8_t open_mode, DosHandle* handle);
// Reads up to count bytes; *read_count is what arrived (short at the end).
uint16_t DosReadFile(DosHandle handle, void* buffer, uint16_t count, uint16_t* read_count);
// The same read straight into far memory (a DOS block, a far heap piece),
// count bytes from buffer on within its segment.
uint16_t DosReadFileFar(DosHandle handle, FarAddress buffer, uint16_t count, uint16_t* read_count);
// Moves the position; *position receives the new absolute position.
uint16_t DosSeekFile(DosHandle handle, int32_t offset, uint8_t origin, uint32_t* position);
uint16_t DosCloseFile(DosHandle handle);

// --- Writing files ------------------------------------------------------------
// Only the sysop's tools write (the configuration tool, the converter); the
// page players never call these.
// Create (function 3Ch): makes name, or empties the file of that name, with
// the attributes (kDosAttrReadOnly and the like, 0 for a plain file), and
// opens it for reading and writing. An existing read-only file or a
// directory is refused with kDosAccessDenied, a missing directory with 3.
uint16_t DosCreateFile(const char* name, uint8_t attributes, DosHandle* handle);
// Writes count bytes; *written_count is what went. A full disk is no error:
// the count comes back short, as DOS answers it.
uint16_t DosWriteFile(DosHandle handle, const void* buffer, uint16_t count,
                      uint16_t* written_count);
// Rename (function 56h) within one drive. When new_name exists, DOS refuses
// with kDosAccessDenied; a POSIX host replaces it in one step and gives the
// renamed file the permission bits of the one it replaces.
uint16_t DosRenameFile(const char* old_name, const char* new_name);
// Delete (function 41h); a read-only file or a directory is refused with
// kDosAccessDenied.
uint16_t DosDeleteFile(const char* name);
// Make directory (function 39h): one level, its parent must exist. A name
// that exists already (a file or a directory) is refused with
// kDosAccessDenied, a missing parent with kDosPathNotFound.
uint16_t DosMakeDirectory(const char* name);

// Find first (function 4Eh): 0 when an entry matches name under the
// attribute mask; else 2 or 18 (no such entry), 3 (no such directory), ...
uint16_t DosFindFirst(const char* name, uint8_t attribute_mask);
// Get attributes (function 43h).
uint16_t DosGetFileAttributes(const char* name, uint8_t* attributes);

// --- What a name stands for ------------------------------------------------
// True when names a and b lead to one file as the system resolves them: on
// DOS their true names (function 60h: the full path in capitals, SUBST and
// JOIN undone) are the same, or, both existing, b renamed for a moment
// takes a with it (one folder as two drives of an emulator or a network,
// which true names do not show); on a POSIX host both exist with the same
// device and inode (every link followed, hard links too). False when
// either cannot be resolved or, on a POSIX host, does not exist.
bool DosSameFile(const char* a, const char* b);
// True when name is a device rather than a file or a folder: NUL, CON,
// PRN, AUX, LPT1, COM1 and the like, with any folder or extension, on DOS
// (what IOCTL function 4400h says of it, opened); on a POSIX host anything
// that exists and is neither a regular file nor a directory (/dev/null, a
// FIFO, a socket).
bool DosIsDevice(const char* name);

// --- Process ---------------------------------------------------------------
// The value of an environment variable; the name is upper-cased and matched
// byte for byte against the start of each entry. Unset gives empty text.
void DosGetEnvironment(const char* name, ShortText* value);
// The current directory as a full path in the host's syntax (C:\BBS, or
// C:\ at the root; on a POSIX host /srv/bbs, or /), without a trailing
// separator except at the root.
void DosGetCurrentDirectory(ShortText* directory);
// The command-line arguments, 1-based, as typed.
int DosArgumentCount();
void DosArgument(int index, ShortText* argument);

// Ends the process at once with the errorlevel. The exit hook runs first
// (PlatformSetExitHook: a hosted sound driver finishes its output, a loaded
// DOS driver lets go of its interrupt); on a hosted platform the terminal
// is restored. Nothing else of the program's own runs after it.
[[noreturn]] void DosExit(uint8_t errorlevel);

// Waits the given number of milliseconds (the host sleeps). A break while
// the break check is on ends the program during the wait, as the console
// would (a pending signal on a hosted platform cuts the wait short).
void DosDelayMs(uint16_t milliseconds);

// --- Conventional memory -----------------------------------------------------
// Allocate memory (function 48h). On success *segment is the new block's
// first paragraph and the answer is 0; on failure *segment is 0, the answer
// is the DOS error code and *largest_free holds the largest free block in
// paragraphs.
uint16_t DosAllocateParagraphs(uint16_t paragraphs, uint16_t* segment, uint16_t* largest_free);
