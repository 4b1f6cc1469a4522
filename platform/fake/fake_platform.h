// Control of the in-memory platform the unit tests link instead of the
// Linux stand-in: files with attributes and DOS error codes, an environment,
// a command line and a current directory, a settable day-tick counter, a
// scripted keyboard, a recording console, and the end of the program turned
// into a C++ exception the test catches.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct FakeProgramEnded {
  uint8_t errorlevel;
};

// Thrown by ConsoleReadKey when the script has no key left (a real console
// would wait for ever; a test that gets here has a fault).
struct FakeKeyboardEmpty {};

// Back to a clean machine: no files, no environment, no arguments, current
// directory "/", ticks 0, empty keyboard and console, arena of 40960 free
// paragraphs, no driver handlers, break check on.
void FakeReset();

// Files and directories. Paths are absolute or relative to the current
// directory; names match exactly (the tests name them as the program will).
void FakeAddFile(const std::string& path, const std::string& bytes, uint8_t attributes = 0x20);
void FakeAddDirectory(const std::string& path);
// A device at path (NUL, CON, /dev/null): opens, reads nothing, and is
// what DosIsDevice answers true for.
void FakeAddDevice(const std::string& path);
// alias is another name of folder (a SUBST drive, a link): DosSameFile
// takes a name under either for the same file.
void FakeAddFolderAlias(const std::string& alias, const std::string& folder);
// Every open of path is refused with error (for example 5, access denied)
// until remaining_refusals opens have been refused; -1 = for ever.
void FakeRefuseOpen(const std::string& path, uint16_t error, int remaining_refusals = -1);
// Every search (find first) for path fails with error, whether or not it
// exists: the search itself could not be made (4 no handle, 8 no memory).
void FakeFailSearch(const std::string& path, uint16_t error);
// The next read of path (once) fails with error.
void FakeFailRead(const std::string& path, uint16_t error);
// Failures of the write services: every create of path (a file, or a
// directory made by that name), the next write to
// it, every rename of it (as the old name) and every delete of it fail
// with error.
void FakeFailCreate(const std::string& path, uint16_t error);
void FakeFailWrite(const std::string& path, uint16_t error);
void FakeFailRename(const std::string& path, uint16_t error);
void FakeFailDelete(const std::string& path, uint16_t error);
// Bytes the disk still takes (-1 after FakeReset: no limit); a write beyond
// them comes back short, as DOS answers a full disk.
void FakeSetDiskFreeBytes(int64_t bytes);
// The bytes of a file, and whether an entry of that name exists.
std::string FakeFileBytes(const std::string& path);
bool FakeFileExists(const std::string& path);
// The normalized paths of every file and directory, sorted.
std::vector<std::string> FakeEntryNames();
uint8_t FakeFileAttributes(const std::string& path);
// How often an open of path was tried (refused tries included), and how
// many handles are open now.
int FakeOpenCount(const std::string& path);
int FakeOpenHandles();

void FakeSetEnvironment(const std::string& name, const std::string& value);
void FakeSetArguments(const std::vector<std::string>& arguments);
void FakeSetCurrentDirectory(const std::string& path);
// The place of the program's own files (HostProgramFileDirectory), ending
// with "/"; empty (after FakeReset): none.
void FakeSetProgramFileDirectory(const std::string& directory);
// path becomes a file of the package (HostPackageOwning); none after FakeReset.
void FakeSetPackagedFile(const std::string& path, const std::string& package);

// The day tick counter, and how far it advances on every reading.
void FakeSetDayTicks(int32_t ticks);
void FakeSetTicksPerReading(int32_t step);
// Total milliseconds passed to DosDelayMs (each delay also advances the
// counter by delay * 1675 / 92000 ticks, rounded down).
uint32_t FakeDelayedMs();

// Keyboard: bytes become keys in order, one per ConsoleReadKey.
void FakeTypeKeys(const std::string& keys);
size_t FakeKeysLeft();
// Console: everything written so far, bytes as the program wrote them.
const std::string& FakeConsoleOutput();
// After this many more successful writes, console writes fail (-1: never).
void FakeFailConsoleAfter(int writes);
// The BIOS mode the console finds at start (3 after FakeReset); also the
// current mode until the program switches.
void FakeSetVideoMode(uint8_t bios_mode);
uint8_t FakeVideoMode();
// How often the program switched the video mode.
int FakeVideoModeSwitches();
bool FakeBiosOutput();
bool FakeSnowCheck();
uint8_t FakeTextAttribute();
bool FakeBreakCheck();

// Conventional memory: the arena is reset so that its one free block offers
// this many paragraphs (the block's header comes on top).
void FakeSetFreeParagraphs(uint32_t paragraphs);
// The paragraphs asked for by the last DosAllocateParagraphs (0 before any).
uint16_t FakeLastParagraphRequest();

// Driver handlers as the tests install them (the same calls as on Linux:
// BindHostedVoiceDriver, BindHostedInterruptDriver); FakeSetVectorSignature
// puts bytes at offset of a handler segment behind a vector, with no handler
// to call.
void FakeSetVectorSignature(uint8_t vector, uint16_t offset, const char* bytes);

// The break action set by the program (nullptr when none).
using FakeBreakActionFunction = void (*)();
FakeBreakActionFunction FakeBreakAction();
