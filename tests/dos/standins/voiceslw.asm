; The stand-in voice driver of the DOSBox tests (voicestub.inc), whose
; initialisation takes a second (18 BIOS day ticks) before it answers: the
; player's start-up waits in VoiceInit meanwhile.
;
; nasm -f bin voiceslw.asm -o CT-VOICE.DRV
%define INIT_TICKS 18
%include "voicestub.inc"
