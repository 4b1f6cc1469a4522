// The voice page player's start-up and main body, in the order every page
// runs them.
#include "vocplay/korvplay.h"

#include "core/bbs_config.h"
#include "platform/console.h"
#include "vocplay/voc_player.h"
#include "vocplay/voice_driver_start.h"

void KorvplayMain() {
  ConsoleStart();
  BbsConfigStartup();
  StartVoiceDriver();
  PlayVocPage();
}
