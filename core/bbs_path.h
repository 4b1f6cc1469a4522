// Where the BBS lives and which line this is: SystemPath (a full path, upper
// case a to z, ending with the directory separator) from KOR or the current directory, NodeNumber
// (1 to 250) from TASK or the "-N" switch, the existence test and the
// node-specific file name rule.
#pragma once

#include <stdint.h>

#include "platform/short_text.h"

extern ShortText SystemPath;
extern uint8_t NodeNumber;
extern uint16_t LastSearchError;

void ResolveSystemPath();
void ResolveNodeNumber();
bool FileExists(const char* name);
// After a FileExists that answered false: true when nothing of that name
// is there, false when the search itself could not be made (no handle, no
// memory), which says nothing about the file.
bool LastSearchFoundNothing();
// The first of: SystemPath + base + "." + node, base + ".KOR" (relative),
// SystemPath + base + ".KOR" (untested). A name whose search could not be
// made is kept, so the caller meets that error instead of another file.
void NodeFileName(const char* base_name, ShortText* file_name);
// The first argument that begins with the switch (upper case), as typed,
// without the switch; empty when none.
void FindSwitchValue(const char* switch_text, ShortText* value);

// Pure rules behind the above, for the tests and fuzzing.
// The node rule applied to a non-empty text: the new node number.
uint8_t NodeFromText(const char* text);
// Expands kor_value (the KOR variable) against current_directory into the
// SystemPath form.
void ExpandSystemPath(const char* kor_value, const char* current_directory, ShortText* path);

// Back to the values at program start (for the tests).
void ResetBbsPath();
