// The voice player's start-up step for its driver: from nothing to a
// loaded, identified and, when the card answers, ready voice driver.
#pragma once

// Banner, driver block, loading, card options, VoiceInit and, when ready,
// the status word and the speaker.
void StartVoiceDriver();
