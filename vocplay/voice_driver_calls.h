// Talking to the loaded voice driver: the seven driver operations (a far
// call to VoiceDriverEntry with the function number in BX, a word argument
// in AX, an address in ES:DI, the result in AX), the card options from the
// command line, and the start-up step that brings the driver from loaded to
// ready.
#pragma once

#include <stdint.h>

#include "drivers/voice/voice_driver_interface.h"
#include "platform/far_address.h"

// The far address of the driver block's first byte: where the image is read
// and where every driver call goes.
extern FarAddress VoiceDriverEntry;
// Written by the driver from the background once registered: nonzero while
// output runs, 0 when it has ended. Read only through ReadDriverStatusWord.
// Before registration it holds the result of the driver block's allocation.
extern uint16_t VoiceStatus;
// True exactly when VoiceInit answered 0.
extern bool VoiceDriverReady;
// True once a buffer has been handed to the driver: from then on an end that
// does not wait for the sound stops the driver first.
extern bool VoiceOutputStarted;

void VoiceSetBaseIo(uint16_t port);
void VoiceSetIrq(uint16_t irq);
// 0 when the driver and the card are ready.
uint16_t VoiceInit();
void VoiceSpeaker(uint16_t on);
void VoiceSetStatusWord(uint16_t* status_word);
// Starts playing the block chain at chain (a StreamBuffer) and returns at once.
void VoiceOutput(FarAddress chain);
void VoiceTerminate();

// Stops output at once, even in the middle of a buffer.
void StopVoiceDriver();
// Arguments 2 and 3 of the command line: the card's IRQ and base I/O port.
void ApplyCardOptions();
// Banner, driver block, loading, card options, VoiceInit and, when ready,
// the status word and the speaker.
void StartVoiceDriver();

// The card option rule (pure): true and *value for a text that converts to
// a number from 1 to 32767.
bool CardOptionValue(const char* text, uint16_t* value);
