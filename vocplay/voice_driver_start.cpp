// The voice driver's start-up: the banner first (so every later line,
// failures included, comes after it), then the memory check and the driver
// block, the loading and identification of the image, the card options
// before VoiceInit, and the status word and the speaker only once VoiceInit
// has answered 0.
#include "vocplay/voice_driver_start.h"

#include "core/outcome.h"
#include "core/page_clock.h"
#include "vocplay/voice_driver_calls.h"
#include "vocplay/voice_driver_loader.h"

void StartVoiceDriver() {
  PrintLine("");
  PrintMarkedLine("Korvan Sound Blaster VOC Player V1.01");
  PrintMarkedLine("Copyright (c) 2026 The Korvan BBS page player developers");
  PrintMarkedLine(kSysopKeysPrompt);
  SetUpDriverBlock();
  LoadVoiceDriver();
  ApplyCardOptions();
  VoiceDriverReady = VoiceInit() == 0;
  if (VoiceDriverReady) {
    VoiceSetStatusWord(&VoiceStatus);
    VoiceSpeaker(1);
  }
}
