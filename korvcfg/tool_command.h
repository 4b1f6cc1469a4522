// The configuration tool's command line, as a pure rule: which of its three
// jobs the sysop asked for and the page time that goes with it. The words
// match in either letter case; an argument that begins with the node
// switch -N belongs to the node rule (FindSwitchValue) and is skipped here.
//
//   KORVCFG [SHOW]              what the page players would read
//   KORVCFG TIME <seconds>      sets the page time in that CONFIG file
//   KORVCFG CREATE [seconds]    makes CONFIG.KOR and CONSTANT.KOR where
//                               none exist (page time 30 unless given)
#pragma once

#include <stdint.h>

enum class ToolJob : uint8_t { kShow, kSetTime, kCreate, kHelp, kUsageError };

struct ToolCommand {
  ToolJob job;
  uint8_t page_length_seconds;  // kSetTime, kCreate
};

enum : uint8_t { kCreatedPageLengthSeconds = 30 };

// words: the arguments in order, count of them.
ToolCommand ParseToolCommand(const char* const* words, int count);

// A page time as the sysop types it: decimal 0 to 255 (0 = no limit),
// nothing else. True and *seconds when it is one.
bool PageLengthFromText(const char* text, uint8_t* seconds);
