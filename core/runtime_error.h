// The run-time error stop: the unmarked line
//   Runtime error N at SSSS:OOOO.
// and the end with errorlevel N. SSSS:OOOO is the fixed code of the call
// site that failed: each module owns a segment value, each call site in it
// an offset, so the line tells a maintainer exactly which operation failed.
#pragma once

#include <stdint.h>

// Error numbers of the stop besides the DOS error codes.
enum : uint16_t {
  kRuntimeShortRead = 100,     // a read returned fewer bytes than demanded
  kRuntimeConsoleWrite = 101,  // a console write failed
};

// Call-site codes: high 16 bits the module's segment, low 16 bits the site.
// Segments: core 0x1000-0x1FFF, voice player 0x2000-0x2FFF, CMF player
// 0x3000-0x3FFF.
typedef uint32_t RuntimeSite;

[[noreturn]] void RuntimeErrorStop(uint16_t error, RuntimeSite site);
