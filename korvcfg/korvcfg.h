// The configuration tool, KORVCFG: shows what the page players read from
// the BBS's configuration, sets the page time in the CONFIG file they
// read, and makes CONFIG.KOR and CONSTANT.KOR for a BBS without them.
// Never returns: every path ends the program with one of the errorlevels.
#pragma once

#include <stdint.h>

enum : uint8_t {
  kToolErrorlevelDone = 0,     // shown (the players start), or written
  kToolErrorlevelRefused = 1,  // the players would stop; or nothing was changed
  kToolErrorlevelUsage = 2,    // the command line was not understood
};

[[noreturn]] void KorvcfgMain();
