; FMEXIT.COM: a program that hands the resident FM driver a status byte and
; a tune in its own memory and ends without a reset, as a background player
; does, in one of the ways a DOS program ends; and the later program that
; looks at what the driver then does with that memory.
;
;   FMEXIT how        start the tune (1 s), let it sound 5 BIOS ticks, end:
;     4C              INT 21h function 4Ch (errorlevel 7)
;     00              INT 21h function 00h
;     20              INT 20h
;     31              function 31h keeping the whole program (errorlevel 5):
;                     its tune plays on
;     3P              function 31h keeping the PSP alone (errorlevel 5): the
;                     tune and the status byte lie in what goes back to DOS
;     27              INT 27h keeping the PSP alone (errorlevel 0): the same
;     BK              function 4Ch (errorlevel 7) through vector F1h, the
;                     INT 21h handler found before the driver was loaded
;                     (FMEXIT /KEEP21): an end the driver's INT 21h never
;                     sees, as when DOS ends a program itself on a break or
;                     a critical-error abort
;     CC              a Ctrl-C typed and read with function 08h: DOS's break
;                     handling ends it (errorlevel 3 when it did not)
;     FB              the status byte in a block of its own (48h), given
;                     back with function 49h while the tune sounds; FFh put
;                     into the freed byte, as a later owner's could hold,
;                     watched for 2 s, longer than the tune; then 4Ch
;                     (errorlevel 7), having written status-after and
;                     timer-at-bios-rate as /WATCH does
;   FMEXIT /KEEP21    copies the INT 21h vector to vector F1h
;   FMEXIT /BREAK     Ctrl-Break, as the BIOS passes it on (INT 1Bh), then
;                     function 4Ch: a DOS that keeps the break for its next
;                     look ends the next program with it
;   FMEXIT /WATCH     the later program (loaded where the last one was, its
;                     status byte where that one's was, holding FFh, the
;                     driver's "playing"): watches for 2 s, longer than the
;                     tune, and writes what it saw
;
; Words are upper case, as typed here. Every run writes "name value" lines
; to standard output (hexadecimal): psp, and for an end play (the driver's
; answer) and status (the byte before the end); for /WATCH status-before
; and status-after (its own byte), timer-at-bios-rate (1 when the PC timer
; runs at the BIOS rate, so no music plays), resident-found (1 when a copy
; of FMEXIT stays resident) with resident-status-after (that copy's byte),
; and the checks of an EXEC of a missing program through the INT 21h
; chain: exec-ax and exec-cf (2 and 1 expected), exec-kept (1 when every
; other register came back).
; Errorlevel 9 when no FM driver is found or it refused the tune.
;
; nasm -f bin fmexit.asm -o FMEXIT.COM
bits 16
cpu 386
org 100h

TICKS_PER_SECOND equ 96
MUSIC_DIVISOR    equ 1193180 / TICKS_PER_SECOND
SOUNDING_TICKS   equ 5                  ; BIOS ticks the tune sounds before the end
WATCH_TICKS      equ 37                 ; 2 s of BIOS ticks
KEPT_VECTOR      equ 0F1h
BIOS_RATE_COUNT  equ 0F000h             ; timer counts above this: the BIOS divisor

start:
    jmp main

; What a resident copy is found by, at the same offset in every copy.
mark:   db 'FMEXIT-RESIDENT'
MARK_BYTES equ $ - mark
; The status byte handed over, FFh in the image: what the driver writes
; while music plays, so a later program's copy of it is a byte the driver
; would take for its own.
status: db 0FFh
; One note, a second long, then the end of the track.
tune:
    db 0, 90h, 69, 7Fh
    db TICKS_PER_SECOND, 80h, 69, 40h
    db 0, 0FFh, 2Fh, 0
resident_end:

main:
    mov si, 81h
    call skip_blanks
    cmp byte [si], '/'
    je .switch
    mov ax, [si]
    mov [how], ax
    mov [status_seg], cs
    cmp ax, 'FB'
    jne .start
    mov sp, stack_top                   ; the program shrunk to its image
    mov bx, (stack_top - $$ + 100h + 15) / 16
    mov ah, 4Ah
    int 21h
    mov bx, 1
    mov ah, 48h
    int 21h
    jc usage
    mov [status_seg], ax
    mov word [status_at], 0
    mov es, ax
    mov byte [es:0], 0FFh
.start:
    call start_tune
    jc .no_driver
    mov ax, [how]
    cmp ax, '4C'
    je .exit_4c
    cmp ax, '00'
    je .exit_00
    cmp ax, '20'
    je .exit_20
    cmp ax, '31'
    je .stay_whole
    cmp ax, '3P'
    je .stay_psp
    cmp ax, '27'
    je .int27_psp
    cmp ax, 'BK'
    je .behind
    cmp ax, 'CC'
    je .break
    cmp ax, 'FB'
    je .free_status
    jmp usage
.exit_4c:
    mov ax, 4C07h
    int 21h
.exit_00:
    mov ah, 0
    int 21h
.exit_20:
    int 20h
.stay_whole:
    mov dx, (program_end - $$ + 100h + 15) / 16
    mov ax, 3105h
    int 21h
.stay_psp:
    mov dx, 10h
    mov ax, 3105h
    int 21h
.int27_psp:
    mov dx, 100h
    int 27h
.behind:
    mov ax, 4C07h
    int KEPT_VECTOR
.break:
    mov cx, 2E03h                       ; Ctrl-C into the keyboard buffer
    mov ah, 05h
    int 16h
    mov ah, 08h                         ; read by DOS, which checks for it
    int 21h
    mov ax, 4C03h
    int 21h
.free_status:
    mov es, [status_seg]
    mov ah, 49h
    int 21h
    mov es, [status_seg]
    mov byte [es:0], 0FFh
    mov cx, WATCH_TICKS
    call wait_ticks
    call timer_fact
    mov si, fact_status_after
    mov es, [status_seg]
    mov al, [es:0]
    call write_byte_fact
    mov ax, 4C07h
    int 21h
.no_driver:
    mov ax, 4C09h
    int 21h
.switch:
    mov ax, [si+1]
    cmp ax, 'KE'
    je keep21
    cmp ax, 'WA'
    je watch
    cmp ax, 'BR'
    je break_next
usage:
    mov si, msg_usage
    mov di, msg_usage_end
    call write_line
    mov ax, 4C01h
    int 21h

break_next:
    int 1Bh
    mov ax, 4C00h
    int 21h

keep21:
    mov ax, 3521h
    int 21h
    push ds
    xor ax, ax
    mov ds, ax
    mov [KEPT_VECTOR * 4], bx
    mov [KEPT_VECTOR * 4 + 2], es
    pop ds
    mov ax, 4C00h
    int 21h

; Finds the driver and hands it the status byte, the clock and the tune;
; CF set when there is no driver or it did not start the tune.
start_tune:
    call find_driver
    jc .done
    mov bx, 8                           ; reset
    call call_driver
    mov bx, 1                           ; the status byte
    mov dx, [status_seg]
    mov ax, [status_at]
    call call_driver
    mov bx, 4                           ; the music clock
    mov ax, MUSIC_DIVISOR
    call call_driver
    mov bx, 2                           ; the built-in instruments
    xor cx, cx
    xor dx, dx
    xor ax, ax
    call call_driver
    mov bx, 6                           ; play
    mov dx, cs
    mov ax, tune
    call call_driver
    mov [played], ax
    call write_psp
    mov si, fact_play
    mov ax, [played]
    call write_word_fact
    mov cx, SOUNDING_TICKS
    call wait_ticks
    mov si, fact_status
    les bx, [status_at]
    mov al, [es:bx]
    call write_byte_fact
    cmp word [played], 0
    je .done
    stc
.done:
    ret

; CF clear when "FMDRV" stands at offset 103h of the segment one of the
; vectors 80h to BFh points into: driver_vector is that one.
find_driver:
    mov al, 80h
.next:
    push ax
    mov ah, 35h
    int 21h
    mov di, 103h
    mov si, signature
    mov cx, 5
    repe cmpsb
    pop ax
    je .found
    inc al
    cmp al, 0BFh
    jbe .next
    stc
    ret
.found:
    mov [driver_vector], al
    clc
    ret

call_driver:                            ; INT [driver_vector], BX = function
    db 0CDh
driver_vector:
    db 0
    ret

; The later program.
watch:
    call write_psp
    mov si, fact_status_before
    mov al, [status]
    call write_byte_fact
    call timer_fact
    call find_resident
    mov si, fact_resident_found
    mov al, [resident_psp + 1]
    or al, [resident_psp]
    setnz al
    call write_byte_fact
    call exec_missing
    mov cx, WATCH_TICKS
    call wait_ticks
    mov si, fact_status_after
    mov al, [status]
    call write_byte_fact
    mov ax, [resident_psp]
    or ax, ax
    jz .not_resident
    mov es, ax
    mov si, fact_resident_status
    mov al, [es:status]
    call write_byte_fact
.not_resident:
    mov ax, 4C00h
    int 21h

; timer-at-bios-rate: the largest count of timer channel 0 over two BIOS
; ticks, which counts down from its divisor.
timer_fact:
    xor dx, dx
    push es
    mov ax, 40h
    mov es, ax
    mov ebx, [es:6Ch]
    add ebx, 2
.sample:
    mov al, 0
    out 43h, al
    in al, 40h
    mov ah, al
    in al, 40h
    xchg al, ah
    cmp ax, dx
    jbe .smaller
    mov dx, ax
.smaller:
    cmp ebx, [es:6Ch]
    jg .sample
    pop es
    cmp dx, BIOS_RATE_COUNT
    seta al
    mov si, fact_timer
    jmp write_byte_fact

; resident_psp: the PSP of another copy of this program that stays
; resident, found along DOS's memory blocks (0 when there is none).
find_resident:
    mov ah, 62h
    int 21h
    mov [own_psp], bx
    mov ah, 52h
    int 21h
    mov ax, [es:bx-2]
.block:
    mov es, ax
    mov dl, [es:0]
    cmp dl, 'M'
    je .look
    cmp dl, 'Z'
    jne .done
.look:
    mov bx, ax
    inc bx                              ; the block
    cmp [es:1], bx                      ; a program's own block
    jne .skip
    cmp bx, [own_psp]
    je .skip
    push es
    mov es, bx
    mov di, mark
    mov si, mark
    mov cx, MARK_BYTES
    repe cmpsb
    pop es
    jne .skip
    mov [resident_psp], bx
    ret
.skip:
    cmp dl, 'Z'
    je .done
    add ax, [es:3]
    inc ax
    jmp .block
.done:
    ret

; An EXEC of a program that is not there, through the whole INT 21h chain:
; DOS answers error 2 with CF set and every other register as it was.
exec_missing:
    push ds
    pop es
    mov [saved_sp], sp
    mov ax, 4B00h
    mov bx, exec_block
    mov cx, 2468h
    mov dx, missing_name
    mov si, 5A5Ah
    mov di, 0A5A5h
    mov bp, 1357h
    int 21h
    setc [exec_cf]
    mov [exec_ax], ax
    mov al, 0
    cmp bx, exec_block
    jne .changed
    cmp cx, 2468h
    jne .changed
    cmp dx, missing_name
    jne .changed
    cmp si, 5A5Ah
    jne .changed
    cmp di, 0A5A5h
    jne .changed
    cmp bp, 1357h
    jne .changed
    cmp sp, [saved_sp]
    jne .changed
    mov bx, ds
    mov cx, cs
    cmp bx, cx
    jne .changed
    mov bx, es
    cmp bx, cx
    jne .changed
    mov al, 1
.changed:
    push cs
    pop ds
    push cs
    pop es
    mov [exec_kept], al
    mov si, fact_exec_ax
    mov ax, [exec_ax]
    call write_word_fact
    mov si, fact_exec_cf
    mov al, [exec_cf]
    call write_byte_fact
    mov si, fact_exec_kept
    mov al, [exec_kept]
    jmp write_byte_fact

wait_ticks:                             ; CX BIOS ticks
    push es
    mov ax, 40h
    mov es, ax
    movzx ecx, cx
    add ecx, [es:6Ch]
.wait:
    sti
    hlt
    cmp ecx, [es:6Ch]
    jg .wait
    pop es
    ret

write_psp:
    mov ah, 62h
    int 21h
    mov ax, bx
    mov si, fact_psp
    ; falls through
write_word_fact:                        ; SI = the name ('$'-less, 0-ended), AX
    call put_name
    call put_hex_word
    jmp write_line

write_byte_fact:                        ; SI = the name, AL
    call put_name
    call put_hex_byte
    jmp write_line

put_name:                               ; the name at SI and a blank into line;
    push ax                             ; SI = line, DI after them
    push ds
    pop es
    mov di, line
.copy:
    lodsb
    or al, al
    jz .done
    stosb
    jmp .copy
.done:
    mov al, ' '
    stosb
    mov si, line
    pop ax
    ret

%include "textout.inc"

signature:              db 'FMDRV'
missing_name:           db 'NOSUCH.COM', 0
fact_psp:               db 'psp', 0
fact_play:              db 'play', 0
fact_status:            db 'status', 0
fact_status_before:     db 'status-before', 0
fact_status_after:      db 'status-after', 0
fact_timer:             db 'timer-at-bios-rate', 0
fact_resident_found:    db 'resident-found', 0
fact_resident_status:   db 'resident-status-after', 0
fact_exec_ax:           db 'exec-ax', 0
fact_exec_cf:           db 'exec-cf', 0
fact_exec_kept:         db 'exec-kept', 0
msg_usage:              db 'usage: FMEXIT 4C|00|20|31|3P|27|BK|CC|FB | /KEEP21 | /BREAK | /WATCH'
msg_usage_end:          times 2 db 0
how:                    dw 0
status_at:              dw status   ; the status byte handed over
status_seg:             dw 0
played:                 dw 0
own_psp:                dw 0
resident_psp:           dw 0
saved_sp:               dw 0
exec_ax:                dw 0
exec_cf:                db 0
exec_kept:              db 0
exec_block:             times 14 db 0
line:                   times 64 db 0
program_end:
stack_top               equ program_end + 512
