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
  kRuntimeHeapOverflow = 203,  // the far heap cannot give a stream buffer
};

// Call-site codes: high 16 bits the module's segment, low 16 bits the site.
// Segments: core 0x1000-0x1FFF, voice player 0x2000-0x2FFF, CMF player
// 0x3000-0x3FFF.
typedef uint32_t RuntimeSite;

// Every call site of both programs, one table: a new site takes the next
// free code of its module here.
enum : RuntimeSite {
  // core: the BBS configuration (core/bbs_config.cpp)
  kSiteOpen = 0x10040010,
  kSiteOpenRefused = 0x10040011,
  kSiteReadConstant = 0x10040020,
  kSiteCloseConstant = 0x10040021,
  kSiteReadConfig = 0x10040030,
  kSiteCloseConfig = 0x10040031,
  kSiteFindConfig = 0x10040040,
  kSiteFindConstant = 0x10040041,
  // voice player: the program flow (vocplay/voc_player.cpp)
  kSiteVocLength = 0x21000010,
  kSiteVocHeaderRead = 0x21000020,
  kSiteVocSeekData = 0x21000030,
  kSiteVocClose = 0x21000040,
  // voice player: the stream (vocplay/voc_stream.cpp)
  kSiteAllocateBuffer = 0x22000010,
  kSiteFillRead = 0x22000020,
  kSiteWalkToEnd = 0x22000030,
  kSiteWalkPosition = 0x22000040,
  kSiteWalkLength = 0x22000050,
  kSiteWalkSeekBack = 0x22000060,
  // voice player: the driver loader (vocplay/voice_driver_loader.cpp)
  kSiteDriverLength = 0x23000010,
  kSiteDriverRead = 0x23000020,
  kSiteDriverClose = 0x23000030,
  kSiteDriverCloseLong = 0x23000040,
  // CMF player: the loader (cmfplay/cmf_loader.cpp)
  kSiteCmfLength = 0x31000010,
  kSiteCmfRead = 0x31000020,
  kSiteCmfClose = 0x31000030,
};

[[noreturn]] void RuntimeErrorStop(uint16_t error, RuntimeSite site);
