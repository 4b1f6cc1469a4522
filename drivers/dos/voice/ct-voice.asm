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
; worth of bytes, of which the driver uses the two consecutive halves (the
; ring) that do not cross a 64 KB physical page. Every address the driver
; forms is an offset from CS, so the image runs in any segment unchanged.
;
; Calling convention: far call to offset 0 with the function number in BX,
; a word argument in AX, an address argument in ES:DI; the result comes
; back in AX. Every other register, the flags aside, is kept.
;
;   0  driver version (AH major, AL minor)
;   1  base I/O port := AX          2  IRQ := AX   (both before 3)
;   3  initialise: reset the DSP and read its AAh, read its version, hook
;      the IRQ and unmask it. AX = 0 ready, 1 no DSP answered at the port,
;      2 the IRQ or DMA setting is unusable.
;   4  speaker: AX = 0 off, else on
;   5  status word := the word at ES:DI. The driver writes FFFFh while a
;      chain plays, a marker's value when playback reaches the marker, and
;      0 once the chain's last block has been taken into the DMA ring.
;   6  output the block chain at ES:DI; returns at once. A chain handed
;      over while the ring still plays the previous one joins it seamlessly.
;   7  record: not supported, AX = 1
;   8  stop output         10 pause       11 continue
;   9  terminate: output stopped, speaker off, the IRQ vector and the PIC
;      mask bits as they were before 3, the DMA channel masked.
;  12  leave the repeat loop being played at its end
;
; Results of 6, 8, 10, 11 and 12: AX = 0 done, 1 not possible now.
;
; Playback. A ring of two halves is played by auto-initialised DMA; the DSP
; interrupts at the end of each half, and the interrupt refills the half
; just played while the other one sounds. The chain's blocks are decoded
; into the ring: 8- and 16-bit PCM copied, silence written as the centre
; value for the block's duration at the ring's rate, ADPCM packs 1-3
; decoded here (the same arithmetic on every card, and blocks of different
; packs follow each other without restarting the DSP). A block whose rate,
; channel count or sample size differs from the ring's makes the DSP stop
; at the last byte before it (the block size of the half that holds it cut
; there, auto-initialisation left at its end) and start again in the new
; format; only in high-speed mode, where the DSP takes no command, does the
; ring play out to the next half's padding first. A block the card cannot
; play (16-bit before DSP 4 or without a 16-bit DMA channel 5-7, stereo
; before DSP 3, A-law, mu-law, unknown packs) is skipped by its length.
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

HALF_BYTES      equ 512             ; one DMA half; a multiple of 4
RING_BYTES      equ 2 * HALF_BYTES
WORK_BYTES      equ 2 * RING_BYTES + 4
BLOCK_LIMIT     equ 6016            ; the program's driver block
LOOP_DEPTH      equ 4               ; nested repeat loops kept
STEP_LIMIT      equ 250             ; blocks walked in a row without sound, per fill
VERSION         equ 0100h
; the lines a Sound Blaster can be set to: 2, 3, 5, 7, 9 (2 on an AT), 10,
; 11, 12, 15
IRQ_LINES       equ 9EACh

; codec numbers: the VOC pack and format codes the driver plays
CODEC_PCM8      equ 0
CODEC_PCM16     equ 4

; segment kinds of the block being decoded
SEG_NONE        equ 0
SEG_SOUND       equ 1
SEG_SILENCE     equ 2

entry:
    jmp near dispatch
    db 'CT-VOICE'
    db ' Korvan voice driver for Sound Blaster cards', 0Dh, 0Ah, 1Ah

; --- settings -----------------------------------------------------------
base:           dw 220h
irq:            db 7
dma8:           db 1
dma16:          db 5
set_by_call:    db 0                ; bit 0 port, bit 1 IRQ given by a call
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

; the format of the last sound block (type 1 or 9), for continuations
b_rate:         dd 0
b_channels:     db 0
b_bits:         db 0
b_tc:           db 0
b_codec:        db 0
b_playable:     db 0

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
loop_start:     times LOOP_DEPTH dd 0
loop_passes:    times LOOP_DEPTH dw 0
steps:          db 0

fn_table:
    dw fn_version, fn_set_base, fn_set_irq, fn_init, fn_speaker
    dw fn_status_word, fn_output, fn_record, fn_stop, fn_terminate
    dw fn_pause, fn_continue, fn_break_loop
FN_COUNT equ ($ - fn_table) / 2

page_port8:     db 87h, 83h, 81h, 82h
page_port16:    db 8Fh, 8Bh, 89h, 8Ah

; ADPCM packs 1 (4-bit), 2 (2.6-bit), 3 (2-bit): codes per byte, sign bit,
; magnitude mask, top step level, the magnitude from which the level
; rises, and the steps per level.
adpcm_per_byte: db 2, 3, 4
adpcm_sign:     db 08h, 04h, 02h
adpcm_mask:     db 07h, 03h, 01h
adpcm_top:      db 3, 4, 5
adpcm_raise:    db 5, 3, 1
adpcm_steps:    dw steps4, steps26, steps2
steps4:         db 1, 2, 4, 8
steps26:        db 1, 2, 4, 8, 10
steps2:         db 1, 2, 4, 8, 16, 32

; === entry ================================================================
dispatch:
    pushad
    push ds
    push es
    cld
    mov bp, sp
    push cs
    pop ds
    cmp bx, FN_COUNT
    jae .unknown
    mov si, bx
    add si, si
    call [fn_table + si]
    jmp .done
.unknown:
    mov ax, 0FFFFh
.done:
    mov [bp + 32], ax               ; the saved EAX's low word
    pop es
    pop ds
    popad
    retf

fn_version:
    mov ax, VERSION
    ret

fn_set_base:
    mov [base], ax
    or byte [set_by_call], 1
    xor ax, ax
    ret

fn_set_irq:
    mov [irq], al
    or byte [set_by_call], 2
    xor ax, ax
    ret

fn_record:
    mov ax, 1
    ret

fn_status_word:
    pushf
    cli                             ; the interrupt writes through it
    mov [status_ptr], di
    mov [status_ptr + 2], es
    popf
    xor ax, ax
    ret

fn_speaker:
    pushf
    cli
    mov [speaker_on], al
    test ax, ax
    mov al, 0D3h
    jz .send
    mov byte [speaker_on], 1
    mov al, 0D1h
.send:
    cmp byte [initialised], 0
    je .out
    cmp byte [r_fast], 0            ; a high-speed DSP takes no command
    jne .out
    call dsp_write
.out:
    popf
    xor ax, ax
    ret

; --- 3: initialise ---------------------------------------------------------
fn_init:
    pushf
    cli
    call ring_stop
    call read_blaster
    call dsp_reset
    mov ax, 1
    jc .done
    mov al, 0E1h                    ; DSP version
    call dsp_write
    call dsp_read
    mov ah, al
    call dsp_read
    mov [dsp_version], ax
    mov ax, 2
    cmp byte [dma8], 3
    ja .done
    movzx bx, byte [irq]
    cmp bl, 15
    ja .done
    mov dx, IRQ_LINES
    bt dx, bx
    jnc .done
    mov al, [dma8]                  ; the channel terminate masks, even
    mov [dma_channel], al           ; when nothing was played
    call place_ring
    call hook
    mov byte [initialised], 1
    xor ax, ax
.done:
    popf
    ret

; Chooses the two halves inside the work area that lie in one 64 KB page.
place_ring:
    mov ax, cs
    movzx eax, ax
    shl eax, 4
    add eax, work_area + 3
    and al, 0FCh                    ; word-aligned for 16-bit DMA
    mov edx, eax
    add edx, RING_BYTES - 1
    xor edx, eax
    test edx, 0FFFF0000h
    jz .fits
    add eax, 0FFFFh                 ; start at the next page
    xor ax, ax
.fits:
    mov [ring_lin], eax
    mov dx, cs
    movzx edx, dx
    shl edx, 4
    sub eax, edx
    mov [ring_off], ax
    ret

; --- the interrupt hook ------------------------------------------------------
; IRQ 0-7 on the master PIC (vector 8 + IRQ), 8-15 on the slave (vector
; 70h + IRQ - 8, the master's cascade line 2 opened as well). A card on
; IRQ 2 of an AT raises the slave's IRQ 9, which the BIOS hands on to
; vector 0Ah after acknowledging the slave: so IRQ 2 hooks 0Ah and opens
; the slave's line 1 too.
hook:
    cmp byte [hooked], 0
    jne .ret
    mov cl, [irq]
    mov al, cl
    add al, 8
    mov word [mask_port], 21h
    mov word [cascade_port], 0
    cmp cl, 8
    jb .master
    add al, 70h - 16
    mov word [mask_port], 0A1h
    mov word [cascade_port], 21h
    mov byte [cascade_bit], 04h
.master:
    cmp cl, 2
    jne .vector
    mov word [cascade_port], 0A1h
    mov byte [cascade_bit], 02h
.vector:
    mov [vector], al
    and cl, 7
    mov al, 1
    shl al, cl
    mov [mask_bit], al
    movzx bx, byte [vector]
    shl bx, 2
    push es
    xor ax, ax
    mov es, ax
    mov eax, [es:bx]
    mov [old_vector], eax
    mov word [es:bx], isr
    mov [es:bx + 2], cs
    pop es
    mov byte [saved_masks], 0
    mov dx, [mask_port]
    mov ah, [mask_bit]
    call open_line
    jz .cascade
    or byte [saved_masks], 1
.cascade:
    mov dx, [cascade_port]
    test dx, dx
    jz .hooked
    mov ah, [cascade_bit]
    call open_line
    jz .hooked
    or byte [saved_masks], 2
.hooked:
    mov byte [hooked], 1
.ret:
    ret

; Clears bit AH of the PIC mask at DX; ZF clear when it was set.
open_line:
    in al, dx
    test al, ah
    pushf
    not ah
    and al, ah
    out dx, al
    popf
    ret

; Puts the vector and the mask bits back, the vector only while it is
; still ours (a program that hooked it after us keeps its hook).
unhook:
    cmp byte [hooked], 0
    je .ret
    mov dx, [mask_port]
    mov ah, [mask_bit]
    test byte [saved_masks], 1
    call close_line
    mov dx, [cascade_port]
    test dx, dx
    jz .vector
    mov ah, [cascade_bit]
    test byte [saved_masks], 2
    call close_line
.vector:
    movzx bx, byte [vector]
    shl bx, 2
    push es
    xor ax, ax
    mov es, ax
    cmp word [es:bx], isr
    jne .other
    mov ax, cs
    cmp [es:bx + 2], ax
    jne .other
    mov eax, [old_vector]
    mov [es:bx], eax
.other:
    pop es
    mov byte [hooked], 0
.ret:
    ret

; Sets bit AH of the PIC mask at DX when ZF is clear.
close_line:
    jz .ret
    in al, dx
    or al, ah
    out dx, al
.ret:
    ret

; --- BLASTER=A220 I7 D1 H5 T6 from the program's environment -------------------
read_blaster:
    push es
    mov ah, 62h
    int 21h                         ; BX = the running program's PSP
    mov es, bx
    mov es, [es:2Ch]
    xor si, si
.variable:
    cmp byte [es:si], 0
    je .done
    cmp dword [es:si], 'BLAS'
    jne .skip
    cmp dword [es:si + 4], 'TER='
    jne .skip
    add si, 8
.item:
    mov al, [es:si]
    inc si
    cmp al, 0
    je .done
    and al, 0DFh                    ; upper case
    mov cx, 16
    cmp al, 'A'
    je .port
    mov cl, 10
    cmp al, 'I'
    je .irq
    cmp al, 'D'
    je .dma
    cmp al, 'H'
    je .hdma
    jmp .item
.port:
    call number
    test byte [set_by_call], 1
    jnz .item
    mov [base], ax
    jmp .item
.irq:
    call number
    test byte [set_by_call], 2
    jnz .item
    mov [irq], al
    jmp .item
.dma:
    call number
    mov [dma8], al
    jmp .item
.hdma:
    call number
    mov [dma16], al
    jmp .item
.skip:
    inc si
    cmp byte [es:si - 1], 0
    jne .skip
    jmp .variable
.done:
    pop es
    ret

; ES:SI digits in base CX -> AX; SI stays on the first non-digit.
number:
    xor ax, ax
.digit:
    mov bl, [es:si]
    sub bl, '0'
    cmp bl, 9
    jbe .value
    or bl, 20h
    sub bl, 'a' - '0' - 10
    cmp bl, 10
    jb .end
.value:
    movzx bx, bl
    cmp bx, cx
    jae .end
    mul cx
    add ax, bx
    inc si
    jmp .digit
.end:
    ret

; --- the DSP -------------------------------------------------------------------
; Reset: CF set when no AAh came back.
dsp_reset:
    mov dx, [base]
    add dx, 6
    mov al, 1
    out dx, al
    mov cx, 32
.hold:
    in al, dx                       ; at least 3 us
    loop .hold
    xor al, al
    out dx, al
    mov cx, 200
.answer:
    call dsp_read
    cmp al, 0AAh
    je .ok
    loop .answer
    stc
    ret
.ok:
    clc
    ret

; Reads a byte into AL (FFh after a bounded wait).
dsp_read:
    push cx
    mov dx, [base]
    add dx, 0Eh
    mov cx, 1000
.wait:
    in al, dx
    test al, 80h
    jnz .ready
    loop .wait
    mov al, 0FFh
    pop cx
    ret
.ready:
    sub dx, 4
    in al, dx
    pop cx
    ret

; Writes AL after a bounded wait for the write buffer.
dsp_write:
    push cx
    push ax
    mov dx, [base]
    add dx, 0Ch
    mov cx, 0FFFFh
.wait:
    in al, dx
    test al, 80h
    loopnz .wait
    pop ax
    out dx, al
    pop cx
    ret

; Writes the word AX, low byte first.
dsp_write_word:
    call dsp_write
    mov al, ah
    jmp dsp_write

; Stops the ring at once: the DSP is reset (the only way out of high-speed
; mode), its pending interrupt acknowledged, the DMA channel masked, the
; SB Pro output register restored. The speaker keeps its state.
ring_stop:
    cmp byte [running], 0
    je .ret
    mov byte [running], 0
    mov byte [paused], 0
    call dsp_reset
    mov dx, [base]
    add dx, 0Eh
    in al, dx
    inc dx
    in al, dx
    call dma_mask
    cmp byte [mixer_touched], 0
    je .speaker
    mov dx, [base]
    add dx, 4
    mov al, 0Eh
    out dx, al
    inc dx
    mov al, [mixer_saved]
    out dx, al
    mov byte [mixer_touched], 0
.speaker:
    mov byte [r_fast], 0
    cmp byte [speaker_on], 0
    je .ret
    mov al, 0D1h
    call dsp_write
.ret:
    ret

dma_mask:
    mov al, [dma_channel]
    cmp al, 4
    jae .high
    or al, 4
    out 0Ah, al
    ret
.high:
    out 0D4h, al                    ; channel - 4, mask bit 4
    ret

; Programs the DMA channel for the ring, auto-initialised, memory to card.
dma_program:
    mov eax, [ring_lin]
    movzx bx, byte [dma_channel]
    cmp bl, 4
    jae .high
    mov al, bl
    or al, 4
    out 0Ah, al
    out 0Ch, al                     ; flip-flop
    mov al, bl
    or al, 58h
    out 0Bh, al
    mov dx, bx
    add dx, dx
    mov eax, [ring_lin]
    out dx, al
    mov al, ah
    out dx, al
    shr eax, 16
    mov dl, [page_port8 + bx]
    out dx, al
    mov dx, bx
    add dx, dx
    inc dx
    mov ax, RING_BYTES - 1
    out dx, al
    mov al, ah
    out dx, al
    mov al, bl
    out 0Ah, al
    ret
.high:
    sub bl, 4
    mov al, bl
    or al, 4
    out 0D4h, al
    out 0D8h, al
    mov al, bl
    or al, 58h
    out 0D6h, al
    mov dx, bx
    shl dx, 2
    add dx, 0C0h
    mov eax, [ring_lin]
    shr eax, 1                      ; words
    out dx, al
    mov al, ah
    out dx, al
    mov eax, [ring_lin]
    shr eax, 16
    and al, 0FEh
    push dx
    mov dl, [page_port16 + bx]
    xor dh, dh
    out dx, al
    pop dx
    add dx, 2
    mov ax, RING_BYTES / 2 - 1
    out dx, al
    mov al, ah
    out dx, al
    mov al, bl
    out 0D4h, al
    ret

; Starts the DSP on the ring in the ring's format; the first half plays.
ring_start:
    xor ax, ax
    xchg ax, [half_marker]
    test ax, ax
    jz .marked
    call put_status
.marked:
    mov byte [play_half], 0
    mov byte [running], 1
    mov byte [paused], 0
    mov al, [dma8]
    cmp byte [r_bits], 16
    jne .channel
    mov al, [dma16]
.channel:
    mov [dma_channel], al
    call dma_program
    cmp byte [dsp_version + 1], 4
    jb .old
    mov al, 41h                     ; output rate in Hz, high byte first
    call dsp_write
    mov ax, 0FFFFh
    cmp dword [r_rate], 0FFFFh
    jae .hz
    mov ax, [r_rate]
.hz:
    xchg al, ah
    call dsp_write_word
    mov cl, [r_channels]
    dec cl
    shl cl, 5                       ; 20h stereo
    mov al, 0C6h
    cmp byte [r_bits], 16
    jne .dsp4
    mov al, 0B6h
    or cl, 10h                      ; signed
.dsp4:
    call dsp_write
    mov al, cl
    call dsp_write
    mov ax, [half_len]
    call dsp_count
    call dsp_write_word
    jmp .arranged
.old:
    cmp byte [r_channels], 2
    jne .rate
    mov dx, [base]
    add dx, 4
    mov al, 0Eh
    out dx, al
    inc dx
    in al, dx
    mov [mixer_saved], al
    mov byte [mixer_touched], 1
    or al, 02h                      ; stereo
    out dx, al
.rate:
    mov al, 40h
    call dsp_write
    mov al, [r_tc]
    call dsp_write
    cmp word [dsp_version], 0200h
    jb .single
    mov al, 48h
    call dsp_write
    mov ax, [half_len]
    call dsp_count
    call dsp_write_word
    mov al, 1Ch
    cmp byte [r_fast], 0
    je .go
    mov al, 90h
.go:
    call dsp_write
.arranged:                          ; a format change inside the two halves
    cmp byte [stop_after], 0
    je dsp_exit_auto
    cmp byte [stop_after], 1
    jne .ret
    mov ax, [half_len + 2]
    cmp ax, HALF_BYTES
    jb dsp_block_size
.ret:
    ret
.single:                            ; DSP 1: one half per command
    mov ax, [half_len]
    jmp dsp_single

; DSP 1: plays AX bytes of the ring from where the DMA stands.
dsp_single:
    push ax
    mov al, 14h
    call dsp_write
    pop ax
    dec ax
    jmp dsp_write_word

; AX bytes -> the DSP's count for them, less one (16-bit: in samples).
dsp_count:
    cmp byte [r_bits], 16
    jne .bytes
    shr ax, 1
.bytes:
    dec ax
    ret

; The auto-initialised transfer goes on with blocks of AX bytes from the
; next block on.
dsp_block_size:
    call dsp_count
    push ax
    mov al, 48h
    call dsp_write
    pop ax
    jmp dsp_write_word

; The DSP stops at the end of the block it plays.
dsp_exit_auto:
    mov al, 0DAh
    cmp byte [r_bits], 16
    jne .send
    mov al, 0D9h
.send:
    jmp dsp_write

; --- the status word -----------------------------------------------------------
put_status:
    push es
    push di
    les di, [status_ptr]
    mov dx, es
    or dx, di
    jz .none
    mov [es:di], ax
.none:
    pop di
    pop es
    ret

; --- 6: output -----------------------------------------------------------------
fn_output:
    pushf
    cli
    mov ax, 1
    cmp byte [initialised], 0
    je .done
    call hook
    mov ax, es
    movzx eax, ax
    shl eax, 4
    movzx edx, di
    add eax, edx
    mov [chain_lin], eax
    mov byte [chain_live], 1
    mov byte [seg_kind], SEG_NONE
    mov byte [format_wait], 0
    mov byte [loop_depth], 0
    mov byte [loop_ignored], 0
    mov byte [loop_break], 0
    mov ax, 0FFFFh
    call put_status
    cmp byte [running], 0
    jne .join
    call ring_begin
    jmp .ok
.join:                              ; the half being filled takes the rest
    cmp byte [stop_after], 0FFh
    jne .ok                         ; (unless the DSP stops to restart)
    cmp word [fill_pos], HALF_BYTES
    jae .ok
    call fill
.ok:
    xor ax, ax
.done:
    popf
    ret

; Fills both halves from the chain and starts the DSP, when there is sound.
ring_begin:
    mov byte [stop_after], 0FFh
    mov byte [fresh], 1
    mov byte [format_wait], 0
    mov byte [r_known], 0
    mov byte [fill_half], 0
    call fill_new_half
    cmp byte [half_has], 0
    je .nothing
    call first_half_late
    mov byte [fill_half], 1
    call fill_new_half
    call ring_start
    ret
.nothing:                           ; (the status has fallen already)
    mov byte [format_wait], 0
    ret

; A first chain that ends inside the first half leaves the rest of it to
; the next chain, which comes only once the status has fallen, when the
; first half already sounds: its sound is moved to the half's end (the
; padding in front of it), so that the next chain follows it without a gap.
first_half_late:
    cmp byte [chain_live], 0
    jne .ret
    cmp byte [stop_after], 0FFh
    jne .ret
    mov cx, [fill_pos]
    cmp cx, HALF_BYTES
    jae .ret
    push es
    push cs
    pop es
    mov si, [ring_off]
    add si, cx
    dec si                          ; the last byte of the sound
    mov di, [ring_off]
    add di, HALF_BYTES - 1
    std
    rep movsb
    cld
    pop es
    mov cx, HALF_BYTES
    sub cx, [fill_pos]
    mov di, [ring_off]
    call pad_bytes
    mov word [fill_pos], HALF_BYTES
.ret:
    ret

; --- 8 stop, 9 terminate, 10 pause, 11 continue, 12 leave the loop -----------
fn_stop:
    pushf
    cli
    call stop_all
    popf
    xor ax, ax
    ret

stop_all:
    call ring_stop
    mov byte [chain_live], 0
    mov byte [seg_kind], SEG_NONE
    mov byte [format_wait], 0
    xor eax, eax
    mov [half_marker], eax
    jmp put_status

fn_terminate:
    pushf
    cli
    call stop_all
    cmp byte [initialised], 0
    je .done
    mov al, 0D3h
    call dsp_write
    mov byte [speaker_on], 0
    call dma_mask
    call unhook
    mov byte [initialised], 0
.done:
    popf
    xor ax, ax
    ret

fn_pause:
    mov bl, 0D0h
    mov bh, 1
    jmp pause_or_continue
fn_continue:
    mov bl, 0D4h
    mov bh, 0
pause_or_continue:
    pushf
    cli
    mov ax, 1
    cmp byte [running], 0
    je .done
    cmp byte [r_fast], 0
    jne .done
    mov al, bl
    cmp byte [r_bits], 16
    jne .send
    add al, 5                       ; D5h, D6h: the 16-bit forms
    cmp al, 0D5h
    je .send
    mov al, 0D6h
.send:
    call dsp_write
    mov [paused], bh
    xor ax, ax
.done:
    popf
    ret

fn_break_loop:
    mov byte [loop_break], 1
    xor ax, ax
    ret

; === the interrupt ================================================================
isr:
    pushad
    push ds
    push es
    cld
    push cs
    pop ds
    mov al, [irq]
    and al, 7
    cmp al, 7
    jne .ours
    mov al, 0Bh                     ; IRQ 7 or 15: a real one is in service
    mov dx, [mask_port]
    dec dx
    out dx, al
    in al, dx
    mov ah, al
    mov al, 0Ah                     ; reads return the request register again
    out dx, al
    test ah, 80h
    jnz .ours
    cmp dx, 20h
    je .exit                        ; spurious on the master: no EOI
    mov al, 20h
    out 20h, al                     ; spurious on the slave: the cascade's
    jmp .exit
.ours:
    mov dx, [base]
    add dx, 0Eh
    cmp byte [running], 0
    je .ack
    cmp byte [r_bits], 16
    jne .ack
    inc dx                          ; 16-bit interrupt acknowledge
.ack:
    in al, dx
    cmp byte [running], 0
    je .eoi
    call half_played
.eoi:
    mov al, 20h
    cmp byte [irq], 8
    jb .master
    out 0A0h, al
.master:
    out 20h, al
.exit:
    pop es
    pop ds
    popad
    iret

; The DSP has played half P and goes on with the other one, Q.
half_played:
    mov bl, [play_half]
    cmp bl, [stop_after]
    je .restart                     ; stopped: the next format begins
    xor bl, 1
    mov [play_half], bl
    movzx bx, bl
    cmp byte [half_has + bx], 0
    jne .go_on
    cmp byte [format_wait], 0
    jne .restart
    cmp byte [chain_live], 0
    jne .go_on                      ; a loop that makes no sound: keep time
    call ring_stop                  ; played to the end
    jmp unhook
.go_on:
    cmp word [dsp_version], 0200h
    jae .queued
    mov si, bx                      ; DSP 1: the next half by hand
    add si, si
    mov ax, [half_len + si]
    call dsp_single
    jmp .sounding
.queued:
    cmp bl, [stop_after]
    jne .sounding
    call dsp_exit_auto              ; Q is the last half of its format
    jmp .sounding
.restart:
    call ring_stop
    call ring_begin
    cmp byte [running], 0
    jne .ret
    cmp byte [chain_live], 0
    jne .ret
    jmp unhook
.sounding:
    add bx, bx
    xor ax, ax
    xchg ax, [half_marker + bx]
    test ax, ax
    jz .refill
    call put_status
.refill:
    mov al, [play_half]
    cmp al, [stop_after]
    je .ret                         ; nothing may follow Q in this format
    xor al, 1
    mov [fill_half], al
    jmp fill_new_half
.ret:
    ret

; === the decoder ==================================================================
; Empties the half fill_half (centre value) and fills it from the chain.
fill_new_half:
    movzx bx, byte [fill_half]
    mov byte [half_has + bx], 0
    add bx, bx
    mov word [half_marker + bx], 0
    mov word [half_len + bx], HALF_BYTES
    mov word [fill_pos], 0
    call pad_rest
    ; fall through
; Fills fill_half from fill_pos on, as far as the chain allows.
fill:
    mov byte [steps], 0
.next:
    cmp word [fill_pos], HALF_BYTES
    jae .ret
    mov al, [seg_kind]
    cmp al, SEG_SOUND
    je .sound
    cmp al, SEG_SILENCE
    je .silence
    cmp byte [chain_live], 0
    je .ret
    inc byte [steps]
    cmp byte [steps], STEP_LIMIT
    ja .ret
    call step_block
    jmp .next
.silence:
    call silence_out
    mov byte [steps], 0
    jmp .next
.sound:
    call format_check
    jc format_change
    call sound_out
    mov byte [steps], 0
    jmp .next
.ret:
    ret

; Writes the centre value from fill_pos to the end of fill_half.
pad_rest:
    call half_address
    mov cx, HALF_BYTES
    sub cx, [fill_pos]
; Writes the centre value into CX bytes at CS:DI.
pad_bytes:
    mov al, 80h
    cmp byte [r_bits], 16
    jne .pad
    xor al, al
.pad:
    push es
    push cs
    pop es
    rep stosb
    pop es
    ret

; The block waiting needs the DSP restarted: the DSP is told to stop at
; the end of the data before it, which end in fill_half at fill_pos (at the
; end of the other half when fill_pos is 0). In high-speed mode the DSP
; takes no command, and the ring plays out to the next half's padding.
format_change:
    cmp byte [stop_after], 0FFh
    jne .ret
    cmp byte [r_fast], 0
    jne .ret
    movzx bx, byte [fill_half]
    mov ax, [fill_pos]
    test ax, ax
    jnz .here
    xor bl, 1
    mov [stop_after], bl
    cmp byte [running], 0
    je .ret
    cmp word [dsp_version], 0200h
    jb .ret
    jmp dsp_exit_auto
.here:
    mov [stop_after], bl
    add bx, bx
    mov [half_len + bx], ax
    cmp byte [running], 0
    je .ret
    cmp word [dsp_version], 0200h
    jb .ret
    cmp ax, HALF_BYTES
    jb dsp_block_size
.ret:
    ret

; DI := the ring offset of fill_half's byte fill_pos.
half_address:
    mov di, [ring_off]
    cmp byte [fill_half], 0
    je .first
    add di, HALF_BYTES
.first:
    add di, [fill_pos]
    ret

; CF set when the block's format is not the ring's (the block then waits
; for the ring to restart); a ring without a format takes the block's.
format_check:
    cmp byte [r_known], 0
    je .take
    mov eax, [b_rate]
    cmp eax, [r_rate]
    jne .differs
    mov ax, word [b_channels]       ; channels and bits
    cmp ax, word [r_channels]
    jne .differs
    clc
    ret
.differs:
    cmp byte [fresh], 0
    jne .take
    mov byte [format_wait], 1
    stc
    ret
.take:
    mov eax, [b_rate]
    mov [r_rate], eax
    mov ax, word [b_channels]
    mov word [r_channels], ax
    mov al, [b_tc]
    mov [r_tc], al
    call format_taken
    clc
    ret

; The ring's format has just been set (nothing decoded into it yet): the
; high-speed mode judged, the half's padding redone in its centre value.
format_taken:
    mov byte [r_known], 1
    mov byte [r_fast], 0
    cmp byte [dsp_version + 1], 4
    jae .pad
    cmp word [dsp_version], 0201h
    jb .pad
    cmp byte [r_tc], 0D4h           ; above 23 kHz in all
    jbe .pad
    mov byte [r_fast], 1
.pad:
    jmp pad_rest

; Marks the half as sounding and moves fill_pos on by CX bytes.
advance:
    add [fill_pos], cx
    movzx bx, byte [fill_half]
    mov byte [half_has + bx], 1
    mov byte [fresh], 0
    ret

; CX := the bytes left in the half, at most EAX.
room:
    mov cx, HALF_BYTES
    sub cx, [fill_pos]
    movzx ecx, cx
    cmp eax, ecx
    jae .ret
    mov cx, ax
.ret:
    ret

silence_out:
    cmp byte [r_known], 0
    jne .convert
    mov eax, [sil_rate]             ; a ring without a format: the block's
    mov [r_rate], eax
    mov word [r_channels], 0801h
    mov al, [sil_tc]
    mov [r_tc], al
    call format_taken
.convert:
    cmp dword [sil_rate], 0         ; frames in the ring's rate, once
    je .bytes
    mov eax, [sil_frames]
    mul dword [r_rate]
    div dword [sil_rate]
    movzx ecx, byte [r_channels]
    cmp byte [r_bits], 16
    jne .frames
    add ecx, ecx
.frames:
    mul ecx
    mov [sil_frames], eax           ; now bytes
    mov dword [sil_rate], 0
.bytes:
    mov eax, [sil_frames]
    call room
    sub [sil_frames], ecx
    jnz .part
    mov byte [seg_kind], SEG_NONE
.part:
    jmp advance

; Copies or decodes the sound block into the half.
sound_out:
    mov al, [b_codec]
    cmp al, CODEC_PCM8
    je .copy
    cmp al, CODEC_PCM16
    je .copy
    jmp adpcm_out
.copy:
    mov eax, [src_left]
    call room
    call half_address
    push ds
    push es
    push cs
    pop es
    mov esi, [src_lin]
    add [src_lin], ecx
    sub [src_left], ecx
    mov eax, esi
    shr eax, 4
    and si, 0Fh
    push cx
    mov ds, ax
    rep movsb
    pop cx
    pop es
    pop ds
    cmp dword [src_left], 0
    jne .more
    mov byte [seg_kind], SEG_NONE
.more:
    jmp advance

; Creative ADPCM: each code moves the reference sample by a step that
; grows and shrinks with the codes' magnitudes.
adpcm_out:
    push cs
    pop es
    call half_address
    movzx si, byte [b_codec]
    dec si                          ; 0, 1, 2 for packs 1, 2, 3
    mov cx, HALF_BYTES
    sub cx, [fill_pos]
    push cx
.code:
    cmp byte [adpcm_code], 0
    jne .have
    cmp dword [src_left], 0
    je .end
.have:
    mov eax, [src_lin]
    mov bx, ax
    and bx, 0Fh
    shr eax, 4
    push es
    mov es, ax
    mov al, [es:bx]                 ; the byte holding the code
    pop es
    mov ah, [adpcm_code]
    ; AL := the code, per pack
    cmp si, 1
    ja .two
    je .three
    test ah, ah                     ; 4-bit: high nibble, low nibble
    jnz .low4
    shr al, 4
.low4:
    and al, 0Fh
    jmp .decode
.three:                             ; 2.6-bit: 3 bits, 3 bits, 2 bits shifted up
    cmp ah, 1
    jb .t0
    je .t1
    and al, 03h
    shl al, 1
    jmp .decode
.t0:
    shr al, 5
    jmp .decode
.t1:
    shr al, 2
    and al, 07h
    jmp .decode
.two:                               ; 2-bit: bits 7-6, 5-4, 3-2, 1-0
    mov cl, 3
    sub cl, ah
    add cl, cl
    shr al, cl
    and al, 03h
.decode:
    call adpcm_decode
    stosb
    inc byte [adpcm_code]
    mov al, [adpcm_code]
    cmp al, [adpcm_per_byte + si]
    jb .counted
    mov byte [adpcm_code], 0
    inc dword [src_lin]
    dec dword [src_left]
.counted:
    pop cx
    dec cx
    push cx
    jnz .code
.end:
    pop dx                          ; bytes not written
    mov cx, HALF_BYTES
    sub cx, [fill_pos]
    sub cx, dx
    cmp byte [adpcm_code], 0
    jne .more
    cmp dword [src_left], 0
    jne .more
    mov byte [seg_kind], SEG_NONE
.more:
    jmp advance

; AL = a code of pack SI + 1 -> AL = the new sample (also adpcm_ref);
; the step level follows the magnitude.
adpcm_decode:
    push cx
    push dx
    push bx
    mov ch, al                      ; the code
    mov dl, al
    and dl, [adpcm_mask + si]       ; DL = magnitude
    mov bx, si
    add bx, bx
    mov bx, [adpcm_steps + bx]
    movzx ax, byte [adpcm_level]
    add bx, ax
    mov cl, [bx]                    ; the level's step
    movzx ax, dl
    add ax, ax
    inc ax
    mul cl
    shr ax, 1                       ; AX = (2m + 1) x step / 2
    movzx bx, byte [adpcm_ref]
    test ch, [adpcm_sign + si]
    jz .up
    sub bx, ax
    jns .store
    xor bx, bx
    jmp .store
.up:
    add bx, ax
    cmp bx, 255
    jbe .store
    mov bx, 255
.store:
    mov [adpcm_ref], bl
    mov al, [adpcm_level]
    test dl, dl
    jnz .raise
    test al, al
    jz .level
    dec al
    jmp .level
.raise:
    cmp dl, [adpcm_raise + si]
    jb .level
    cmp al, [adpcm_top + si]
    jae .level
    inc al
.level:
    mov [adpcm_level], al
    mov al, bl
    pop bx
    pop dx
    pop cx
    ret

; --- one block ------------------------------------------------------------------
; Reads the header at chain_lin into ES:SI (SI < 16), moves chain_lin past
; the block and acts on its type.
step_block:
    mov eax, [chain_lin]
    mov esi, eax
    shr eax, 4
    mov es, ax
    and si, 0Fh
    movzx bx, byte [es:si]
    test bl, bl
    jz chain_end
    mov ecx, [es:si]
    shr ecx, 8                      ; ECX = the payload's length
    mov eax, [chain_lin]
    lea eax, [eax + ecx + 4]
    mov [chain_lin], eax
    add si, 4                       ; ES:SI = the payload
    cmp bl, 9
    ja .skip
    add bx, bx
    jmp [block_table + bx]
.skip:
    ret

block_table:
    dw chain_end, block_sound, block_continue, block_silence, block_marker
    dw step_block.skip, block_repeat, block_end_repeat, block_extended
    dw block_new_format

; The chain has been decoded to its end: markers not yet reached are
; reported now, and the status falls so that the next chain comes.
chain_end:
    mov byte [chain_live], 0
    mov byte [seg_kind], SEG_NONE
    xor ax, ax
    xchg ax, [half_marker]
    test ax, ax
    jz .second
    call put_status
.second:
    xor ax, ax
    xchg ax, [half_marker + 2]
    test ax, ax
    jz .zero
    call put_status
.zero:
    xor ax, ax
    jmp put_status

block_sound:
    cmp ecx, 2
    jb .ret
    sub ecx, 2
    cmp byte [ext_pending], 0
    jne .extended
    mov al, [es:si]                 ; time constant
    mov [b_tc], al
    call rate_of_tc
    mov [b_rate], eax
    mov byte [b_channels], 1
    mov al, [es:si + 1]
    jmp .begin
.extended:
    mov byte [ext_pending], 0
    mov al, [ext_mode]
    and al, 1
    inc al
    mov [b_channels], al
    mov ax, [ext_tc16]
    mov [b_tc], ah
    ; rate = 256,000,000 / (channels x (65536 - TC16))
    movzx ebx, ax
    neg ebx
    add ebx, 10000h
    movzx eax, byte [b_channels]
    imul ebx, eax
    mov eax, 256000000
    xor edx, edx
    div ebx
    mov [b_rate], eax
    mov al, [ext_pack]
.begin:
    add si, 2
    jmp begin_sound
.ret:
    ret

; AL = time constant -> EAX = 1,000,000 / (256 - TC)
rate_of_tc:
    movzx ebx, al
    neg ebx
    add ebx, 256
    mov eax, 1000000
    xor edx, edx
    div ebx
    ret

; AL = codec, ES:SI = data, ECX = its length. Sets the block's format
; (b_rate and b_channels are set) and starts the segment when playable.
begin_sound:
    mov [b_codec], al
    mov byte [b_bits], 8
    mov byte [b_playable], 0
    mov byte [ext_pending], 0
    cmp al, CODEC_PCM16
    jne .not16
    mov byte [b_bits], 16
    cmp byte [dsp_version + 1], 4
    jb .ret
    cmp byte [dma16], 5             ; 16-bit DMA channels are 5 to 7
    jb .ret
    cmp byte [dma16], 7
    ja .ret
    and cl, 0FEh                    ; whole samples
    jmp .card
.not16:
    cmp al, 3
    ja .ret                         ; A-law, mu-law, unknown
.card:
    cmp byte [b_channels], 2
    jne .playable
    cmp byte [dsp_version + 1], 3
    jb .ret
.playable:
    mov byte [b_playable], 1
    cmp byte [b_codec], CODEC_PCM8
    je .start
    cmp byte [b_codec], CODEC_PCM16
    je .start
    jecxz .ret                      ; ADPCM: the reference sample first
    mov al, [es:si]
    mov [adpcm_ref], al
    mov byte [adpcm_level], 0
    inc si
    dec ecx
.start:
    mov byte [adpcm_code], 0
    mov ax, es
    movzx eax, ax
    shl eax, 4
    movzx edx, si
    add eax, edx
    mov [src_lin], eax
    mov [src_left], ecx
    mov byte [seg_kind], SEG_SOUND
    jecxz .empty
    ret
.empty:
    mov byte [seg_kind], SEG_NONE
.ret:
    ret

block_continue:
    cmp byte [b_playable], 0
    je .ret
    cmp byte [b_bits], 16
    jne .start
    and cl, 0FEh
.start:
    mov byte [adpcm_code], 0
    jmp begin_sound.start - 0       ; same data set-up
.ret:
    ret

block_silence:
    cmp ecx, 3
    jb .ret
    movzx eax, word [es:si]
    inc eax
    mov [sil_frames], eax
    mov al, [es:si + 2]
    mov [sil_tc], al
    call rate_of_tc
    mov [sil_rate], eax
    mov byte [seg_kind], SEG_SILENCE
.ret:
    ret

block_marker:
    cmp ecx, 2
    jb .ret
    mov ax, [es:si]
    test ax, ax
    jz .ret
    cmp ax, 0FFFFh
    je .ret
    movzx bx, byte [fill_half]
    add bx, bx
    mov [half_marker + bx], ax
.ret:
    ret

block_repeat:
    cmp ecx, 2
    jb .ret
    movzx bx, byte [loop_depth]
    cmp bl, LOOP_DEPTH
    jb .push
    inc byte [loop_ignored]
.ret:
    ret
.push:
    mov ax, [es:si]
    add bx, bx
    mov [loop_passes + bx], ax
    add bx, bx
    mov eax, [chain_lin]
    mov [loop_start + bx], eax
    inc byte [loop_depth]
    ret

block_end_repeat:
    cmp byte [loop_ignored], 0
    je .ours
    dec byte [loop_ignored]
    ret
.ours:
    movzx bx, byte [loop_depth]
    test bx, bx
    jz .ret
    dec bx
    cmp byte [loop_break], 0
    jne .leave
    add bx, bx
    mov ax, [loop_passes + bx]
    test ax, ax
    jz .leave
    cmp ax, 0FFFFh
    je .again
    dec word [loop_passes + bx]
.again:
    add bx, bx
    mov eax, [loop_start + bx]
    mov [chain_lin], eax
.ret:
    ret
.leave:
    mov byte [loop_break], 0
    dec byte [loop_depth]
    ret

block_extended:
    cmp ecx, 4
    jb .ret
    mov ax, [es:si]
    mov [ext_tc16], ax
    mov ax, [es:si + 2]
    mov [ext_pack], al
    mov [ext_mode], ah
    mov byte [ext_pending], 1
.ret:
    ret

; Type 9: 32-bit rate, bits, channels, 16-bit format code, 4 reserved.
block_new_format:
    cmp ecx, 12
    jb .ret
    sub ecx, 12
    mov bl, [es:si + 5]
    cmp bl, 1
    je .channels
    cmp bl, 2
    jne .unplayable
.channels:
    mov [b_channels], bl
    mov eax, [es:si]                ; held to the rates a card may have
    cmp eax, 1000
    jae .low_ok
    mov eax, 1000
.low_ok:
    cmp eax, 1000000
    jbe .high_ok
    mov eax, 1000000
.high_ok:
    mov [b_rate], eax
    ; time constant for the DSPs before 4: 256 - 1,000,000 / (channels x rate)
    movzx ebx, bl
    imul ebx, eax
    mov eax, ebx
    shr eax, 1
    add eax, 1000000                ; rounded
    xor edx, edx
    div ebx
    cmp eax, 256                    ; below 3,906 samples a second: the
    jbe .tc                         ; slowest the time constant gives
    mov eax, 256
.tc:
    neg al
    mov [b_tc], al
    cmp byte [es:si + 7], 0         ; format codes above 255: not played
    jne .unplayable
    mov al, [es:si + 6]
    add si, 12
    jmp begin_sound
.unplayable:
    mov byte [b_playable], 0
    mov byte [ext_pending], 0
.ret:
    ret

IMAGE_BYTES equ $ - entry
work_area:
%if IMAGE_BYTES + WORK_BYTES + 3 > BLOCK_LIMIT
%error "the image and its work area exceed the driver block"
%endif
