; CT-VOICE.DRV: the loadable voice driver of the DOS build. It plays VOC
; block chains on a Sound Blaster (DSP 1.xx to 4.xx) in the background,
; from the card's interrupt.
;
; Image layout. The file is one flat image, loaded by the program at offset
; 0 of a paragraph-aligned memory block of at least 6,016 bytes and entered
; at offset 0. Offsets 0-2 hold a near jump to the dispatcher, offsets 3-10
; the identification "CT-VOICE", then a line of text, the driver's
; variables, its code and its tables. Behind the last byte of the file lies
; the work area (not in the file, inside the block): four DMA halves'
; worth of bytes (320 each), of which the driver uses the two consecutive halves (the
; ring) that do not cross a 64 KB physical page. Every address the driver
; forms is an offset from CS, so the image runs in any segment unchanged.
;
; The function numbers, answers and limits are the ones of
; drivers/voice/voice_driver_interface.h, and the block types and codecs
; those of formats/voc.h: the build makes interface.inc of the two.
;
; Calling convention: far call to offset 0 with the function number in BX,
; a word argument in AX, an address argument in ES:DI; the result comes
; back in AX. Every other register, the flags aside, is kept.
;
;   0  driver version (AH major, AL minor)
;   1  base I/O port := AX          2  IRQ := AX   (both before 3)
;   3  initialise: check that a card can be set to the port, IRQ and DMA
;      channel, reset the DSP and read its AAh, read its version and work
;      out what the card can do (caps.inc), hook the IRQ and unmask it,
;      then prove the IRQ and the DMA channel: the DSP's interrupt request,
;      and a short DMA transfer of silence, must each end in an interrupt.
;      AX = 0 ready, 1 no DSP answered at the port, 2 a setting no card
;      can have, or an IRQ or DMA channel the card did not answer on. The
;      16-bit channel (H) is proved the same way on a DSP 4; when it does
;      not answer, init still succeeds and 16-bit blocks play as 8-bit
;      through the 8-bit channel.
;   4  speaker: AX = 0 off, else on
;   5  status word := the word at ES:DI. The driver writes FFFFh while a
;      chain plays, a marker's value when playback reaches the marker, and
;      0 once the chain's last block has been taken into the DMA ring.
;   6  output the block chain at ES:DI; returns at once. A chain handed
;      over while the ring still plays the previous one joins it seamlessly.
;   7  record: not supported, AX = 1
;   8  stop output         10 pause       11 continue
;      (any other number: AX = FFFFh)
;   9  terminate: output stopped, speaker off, the IRQ vector and the PIC
;      mask bits as they were before 3, the DMA channel masked.
;  12  leave the repeat loop being played at its end
;
; Results of 6, 8, 10, 11 and 12: AX = 0 done, 1 not possible now.
;
; Playback. A ring of two halves is played by auto-initialised DMA; the DSP
; interrupts at the end of each half, and the interrupt refills the half
; just played while the other one sounds. The chain's blocks are decoded
; into the ring: 8- and 16-bit PCM the card plays as it is copied, silence
; written as the centre value for the block's duration at the rate the card
; really plays, and everything else converted frame by frame (decoders.inc):
; ADPCM packs 1-3, A-law and mu-law decoded here, 16-bit played as 8-bit
; before DSP 4 or without a 16-bit DMA channel 5-7 that answers, stereo mixed to mono
; before DSP 3, and a rate the card cannot play met by the nearest one it
; can (high-speed mode above the normal-mode limit, where the card has
; it), frames dropped or repeated so that pitch and length stay the
; file's. Every rate taken from a file is held to 1,000 Hz to 1 MHz first,
; so that no step on it overflows. A block whose rate,
; channel count or sample size differs from the ring's makes the DSP stop
; at the last byte before it (the block size of the half that holds it cut
; there, auto-initialisation left at its end) and start again in the new
; format; only in high-speed mode, where the DSP takes no command, does the
; ring play out to the next half's padding first. Only blocks of unknown
; codecs are skipped by their length.
;
; The walk (blocks.inc): nested repeat loops up to kRepeatDepth, and a pass
; that began no sound or silence block ends its loop. One fill of a half
; does at most kWorkPerSecond units of work for each second the half
; lasts, whatever the blocks are, counted over the whole fill: a block
; stepped costs kBlockWork, one that begins a sound, a continuation or a
; silence kBeginWork more, a frame converted from the file one. So no chain makes
; an interrupt longer, for the sound it makes, than a half of sound makes
; it: what the budget leaves of the half stays silent, and the walk goes
; on at the next interrupt. Any number of blocks without sound before,
; between or after sounds thus still plays the sounds and ends.
;
; The status falls to 0 while the ring still holds up to two halves of the
; chain: a chain handed over then is decoded behind the last byte of the
; one before, in the same half, with no gap. When none comes the ring plays
; out, the DSP stops, and the driver gives the interrupt vector and the
; PIC mask bits back by itself (and takes them again for the next output),
; so a program that ends with the sound leaves the machine as it was.

BITS 16
CPU 386
org 0

; function numbers, answers, limits, block types and codecs: made by the
; build from the C++ headers
%include 'interface.inc'

HALF_BYTES      equ kHalfBytes      ; one DMA half; a multiple of 4
LEAST_CUT       equ 32              ; the least of a half cut for a new format
RING_BYTES      equ 2 * HALF_BYTES

; segment kinds of the block being decoded
SEG_NONE        equ 0
SEG_SOUND       equ 1
SEG_SILENCE     equ 2

entry:
    jmp near dispatch
    dd kIdFirstWord, kIdSecondWord  ; kId
    db ' Korvan', 0Dh, 0Ah, 1Ah

; --- settings -----------------------------------------------------------
base:           dw 220h
irq:            dw 7                ; checked at init: a word, as given
dma8:           db 1
dma16:          db 5
set_by_call:    db 0                ; bit 0 port, bit 1 IRQ given by a call
%if irq - base != 2 || dma8 - irq != 2 || dma16 - dma8 != 1
%error "read_blaster steps from base to dma16"
%endif
dsp_version:    dw 0                ; major in the high byte

; --- interrupt hook -----------------------------------------------------
hooked:         db 0
vector:         db 0
old_vector:     dd 0
mask_port:      dw 21h              ; the PIC that holds the IRQ's line
mask_bit:       db 0
cascade_bit:    db 0                ; master bit 2 or slave bit 1 also opened
cascade_port:   dw 0
saved_masks:    db 0                ; bit 0: line was masked, bit 1: cascade
initialised:    db 0
speaker_on:     db 0
mixer_saved:    db 0                ; SB Pro output register 0Eh before stereo
mixer_touched:  db 0

; --- the caller's status word -------------------------------------------
status_ptr:     dd 0

; --- the ring -----------------------------------------------------------
ring_off:       dw 0                ; offset of the ring in CS
ring_lin:       dd 0                ; its physical address
running:        db 0                ; the DSP is playing the ring
paused:         db 0
play_half:      db 0                ; the half sounding now
fill_half:      db 0                ; the half being filled
fill_pos:       dw 0                ; bytes of it filled
half_has:       db 0, 0             ; the half holds sound (not padding only)
half_marker:    dw 0, 0             ; last marker decoded into the half
half_len:       dw HALF_BYTES, HALF_BYTES ; bytes the DSP plays of the half
stop_after:     db 0FFh             ; the DSP stops after this half (format change)
fresh:          db 0                ; nothing decoded since the ring started
format_wait:    db 0                ; the next block needs a new ring format
dma_channel:    db 0                ; the channel the ring plays on

; the ring's format
r_rate:         dd 0                ; frames per second
r_channels:     db 0
r_bits:         db 0
r_tc:           db 0                ; time constant (DSP before 4)
r_fast:         db 0                ; high-speed mode (DSP 2.01 to 3.xx)
r_known:        db 0
%if r_fast - r_tc != 1
%error "keep_time_format sets r_tc and r_fast as a word"
%endif

; the format of the last sound block (type 1 or 9), for continuations
b_rate:         dd 0
b_channels:     db 0
b_bits:         db 0
b_tc:           db 0
b_codec:        db 0
b_playable:     db 0
b_fast:         db 0                ; high-speed mode
b_convert:      db 0                ; decoded, mixed or resampled on the way
s_rate:         dd 0                ; the file's own rate and channels
s_channels:     db 0

; --- the chain ----------------------------------------------------------
chain_live:     db 0
chain_lin:      dd 0                ; the next block header
seg_kind:       db 0
src_lin:        dd 0
src_left:       dd 0
sil_frames:     dd 0                ; silence still to make, in its own rate
sil_rate:       dd 0                ; 0 once sil_frames counts bytes
sil_tc:         db 0
adpcm_ref:      db 0
adpcm_level:    db 0
adpcm_code:     db 0                ; next code within the current byte
ext_pending:    db 0                ; a type 8 waits for its type 1
ext_tc16:       dw 0
ext_pack:       db 0
ext_mode:       db 0
loop_depth:     db 0
loop_ignored:   db 0
loop_break:     db 0
loop_start:     times kRepeatDepth dd 0
loop_passes:    times kRepeatDepth dw 0
work_budget:    dw 0                ; the work a fill of the walk may do
work_left:      dw 0                ; and what is left of it in this fill
sounds:         dd 0                ; sound and silence blocks begun
loop_sounds:    times kRepeatDepth dd 0 ; sounds when the pass began
cv_phase:       dd 0                ; the rate converter
cv_left:        dw 0
cv_right:       dw 0
irq_count:      db 0                ; interrupts taken while nothing plays
ack16:          db 0                ; set while init proves the 16-bit channel

%include 'dispatch.inc'
%include 'caps.inc'
%include 'irq_pic.inc'
%include 'blaster.inc'
%include 'dsp_dma.inc'
%include 'ring.inc'
%include 'decoders.inc'
%include 'blocks.inc'

IMAGE_BYTES equ $ - entry
work_area:
; What of the block the ring can reach (place_ring): it starts at the
; first multiple of 4 from here, or else at the 64 KB boundary that this
; start's ring would cross, a multiple of 16 of the block (which begins
; on a paragraph) at most RING_BYTES - 1 on; so it ends no further than
; the last multiple of 16 up to IMAGE_BYTES + 2, plus 2 x RING_BYTES.
%if RING_BYTES % 16
%error "place_ring's bound takes the ring as whole paragraphs"
%endif
%if ((IMAGE_BYTES + 2) & ~15) + 2 * RING_BYTES > kDriverBlockBytes
%error "the image and its work area exceed the driver block"
%endif
