// What the DOS platform's own files share beyond the portable headers.
#pragma once

#include <stdint.h>

#include "platform/short_text.h"

// Cuts the PSP's command tail into the arguments (PlatformStart).
void DosReadCommandLine();
// The current drive, 1 = A.
uint8_t DosCurrentDrive();
// The current directory of drive (1 = A) as "D:\PATH"; false when the
// drive does not exist.
bool DosGetDriveDirectory(uint8_t drive, ShortText* directory);
// Acts on a Ctrl-Break or DOS Ctrl-C noted since the last console call:
// with the break check on, "^C" and the end with errorlevel 255; with it
// off, it is forgotten. For waits outside the console (DosDelayMs).
void ConsoleActOnNotedBreak();
