; The stand-in voice driver of the DOSBox tests (voicestub.inc), whose
; initialisation answers at once.
;
; nasm -f bin voicestb.asm -o CT-VOICE.DRV
%include "voicestub.inc"
