// What the page players would read, found the way they find it: the same
// system path, node and CONFIG file rules (ResolveSystemPath,
// ResolveNodeNumber, NodeFileName, FileExists), the same order of tests,
// so the tool never tells the sysop something the players disagree with.
// Nothing is printed and nothing ends the program here; the files are
// only opened, measured and closed.
#pragma once

#include <stdint.h>

#include "platform/short_text.h"

// How the players' start-up would end, in the order they test.
enum class PlayerStart : uint8_t {
  kStarts,
  kSystemPathInvalid,   // "System Path Invalid." (errorlevel 1)
  kConfigNotFound,      // "CONFIG.KOR not found" (errorlevel 1)
  kConstantNotFound,    // "CONSTANT.KOR not found" (errorlevel 1)
  kSearchFailed,        // a run-time error: the search itself failed
  kConstantUnreadable,  // a run-time error: CONSTANT.KOR cannot be opened
  kConstantShort,       // run-time error 100: shorter than 512 bytes
  kConfigUnreadable,    // a run-time error: the CONFIG file cannot be opened
  kConfigShort,         // run-time error 100: shorter than 6144 bytes
};

// The facts the players' decision rests on.
struct ConfigFacts {
  bool system_path_usable;  // SystemPath could be formed (not too long)
  bool config_found;
  uint16_t config_search_error;  // LastSearchError of its FileExists
  bool constant_found;
  uint16_t constant_search_error;
  uint16_t constant_open_error;  // 0: opened
  uint32_t constant_bytes;
  uint16_t config_open_error;
  uint32_t config_bytes;
};

// The players' order of tests over the facts.
PlayerStart PlayerStartFor(const ConfigFacts& facts);

// Where the node number came from.
enum class NodeSource : uint8_t { kDefault, kTask, kSwitch };

struct ConfigSurveyRecord {
  ConfigFacts facts;
  NodeSource node_source;
  ShortText config_name;    // the CONFIG file NodeFileName chose
  ShortText constant_name;  // SystemPath + CONSTANT.KOR
  uint8_t config_attributes;
  uint8_t page_length_seconds;  // valid when the CONFIG file is a whole record
  PlayerStart verdict;
};

extern ConfigSurveyRecord ConfigSurvey;

// Sets SystemPath and NodeNumber and fills ConfigSurvey.
void SurveyBbsConfig();

// The DOS error that describes a verdict's run-time error (the search's,
// the open's, or 100 for a short file); 0 for the others.
uint16_t PlayerStartError(const ConfigSurveyRecord& survey);
