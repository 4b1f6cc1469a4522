// The FM music page player's start-up and main body, in the order every
// page runs them.
#include "cmfplay/korcplay.h"

#include "cmfplay/cmf_player.h"
#include "core/bbs_config.h"
#include "platform/console.h"

void KorcplayMain() {
  ConsoleStart();
  BbsConfigStartup();
  PlayCmfPage();
}
