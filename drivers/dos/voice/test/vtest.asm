; VTEST.COM: drives CT-VOICE.DRV the way the page player does, for the
; driver's tests in the emulator. nasm -f bin vtest.asm -o VTEST.COM
;
;   VTEST [I<irq>] [P<port>] [N] [R] [X] [W] [T]
;
; Loads CT-VOICE.DRV from the current directory into a 376-paragraph
; block, hands the port and IRQ to it when given, initialises it, registers
; the status word, switches the speaker on, then plays the chain files
; C00.BIN, C01.BIN, ... as far as they go (each a run of VOC blocks ending
; in a terminator, at most 32,769 bytes) through two buffers: while one plays
; the next file is read into the other, which is handed over as soon as
; the status word reads 0. Keys (INT 16h): A terminates the driver at once,
; P pauses the output, C continues it, S stops it (and ends the run).
; I and P take one hexadecimal digit: the IRQ (IA is IRQ 10) and the base
; port 2x0h (P4 is 240h), handed to the driver by functions 2 and 1.
; With R, every new marker value is answered with function 12 (leave the
; repeat loop at its end). With X, the driver block is placed so that the
; middle of the work area behind the image lies on a 64 KB page boundary.
; With W, it waits 8 timer ticks (0.44 s) before it ends, so that the
; sounds of runs one after another stand apart in a capture.
; With T, it measures what the driver's interrupts leave the foreground:
; the PIT's channel 0 runs as a rate generator (the BIOS tick unchanged)
; and is read in the loop that waits for the status word; first for 18
; ticks before the driver is loaded, then for 36 ticks of playback, after
; which it terminates the driver. It prints "worst N us" (the longest
; time the loop did not run, which one interrupt of the card's holds, to
; 55 ms) and "share N" (the loop's turns during playback against those
; before, in thousandths: the foreground's share of the machine); markers
; are not shown then.
; After the last chain it waits, up to two seconds, for the driver to
; give back the interrupt vector by itself at the end of the sound, then
; calls terminate (not with N) and compares the interrupt vectors 08h-0Fh
; and 70h-77h, both PIC masks and the DMA counters with what they were
; before the driver was loaded.
;
; Lines on stdout: "driver at SSSS" (the block's segment), "init N" (the
; initialise result), then "version XXXX"
; and "record XXXX" (the answers of functions 0 and 7), "marker XXXX" for each
; new marker value in the status word, "pause N" and "continue N" (the
; answers), "stopped", "end", "aborted", and the findings
; "vector changed", "pic mask changed", "dma running".
; Errorlevel: 0 played and restored, 1 key A and restored, 2 init failed,
; 3 a file could not be loaded, 8 + (1 vector, 2 PIC, 4 DMA) when the
; machine was not restored.

BITS 16
CPU 386
org 100h

BUFFER_PARAS    equ 2049            ; 32,784 bytes
DRIVER_PARAS    equ 376

start:
    mov sp, stack_top
    mov ah, 4Ah                     ; keep 64 KB, give the rest back
    mov bx, 1000h
    int 21h
    call parse_args
    call count_chains
    cmp byte [opt_time], 0
    je .untimed
    call time_baseline
.untimed:
    mov di, before
    call state_take

    cmp byte [opt_straddle], 0
    je .place
    call straddle
.place:
    mov ah, 48h
    mov bx, DRIVER_PARAS
    int 21h
    jc fail_file
    mov [driver + 2], ax
    push ax
    mov dx, msg_driver
    call print
    pop ax
    call print_hex
    call newline
    mov dx, driver_name
    mov ax, [driver + 2]
    mov cx, DRIVER_PARAS * 16
    call read_whole
    jc fail_file
    mov es, [driver + 2]
    cmp dword [es:3], 'CT-V'
    jne fail_file
    cmp dword [es:7], 'OICE'
    jne fail_file

    cmp word [opt_port], 0
    je .no_port
    mov ax, [opt_port]
    mov bx, 1
    call far [driver]
.no_port:
    cmp word [opt_irq], 0
    je .no_irq
    mov ax, [opt_irq]
    mov bx, 2
    call far [driver]
.no_irq:
    mov bx, 3
    call far [driver]
    push ax
    mov dx, msg_init
    call print
    pop ax
    push ax
    call print_hex
    call newline
    pop ax
    test ax, ax
    jz .ready
    mov al, 2
    jmp exit
.ready:
    push ds
    pop es
    mov di, status
    mov bx, 5
    call far [driver]
    mov ax, 1
    mov bx, 4
    call far [driver]
    xor bx, bx
    mov dx, msg_version
    call call_and_show
    mov bx, 7
    mov dx, msg_record
    call call_and_show

    mov ah, 48h
    mov bx, BUFFER_PARAS
    int 21h
    jc fail_file
    mov [buffers], ax
    mov ah, 48h
    mov bx, BUFFER_PARAS
    int 21h
    jc fail_file
    mov [buffers + 2], ax

    ; chain 0 into buffer 0, then: output, load the next, wait
    xor bx, bx
    call load_chain
.play:
    mov bx, [current]
    and bx, 1
    add bx, bx
    mov es, [buffers + bx]
    xor di, di
    mov bx, 6
    call far [driver]
    inc word [current]
    mov ax, [current]
    cmp ax, [count]
    jae .wait
    mov bx, ax
    and bx, 1
    call load_chain
.wait:
    call poll
    cmp byte [opt_time], 0
    je .waited
    call time_turn
.waited:
    cmp word [status], 0
    jne .wait
    mov ax, [current]
    cmp ax, [count]
    jb .play

    mov dx, msg_end
    call print
    ; the driver gives the vector back when the last half has played
    mov ah, 0
    int 1Ah
    mov [t0], dx
.tail:
    call poll
    call compare_now
    test al, 1
    jz .finished
    mov ah, 0
    int 1Ah
    sub dx, [t0]
    cmp dx, 37
    jb .tail
.finished:
    xor al, al
    jmp finish

poll:
    mov ah, 1
    int 16h
    jz .marker
    mov ah, 0
    int 16h
    and al, 0DFh
    mov bx, 10
    mov dx, msg_pause
    cmp al, 'P'
    je .show
    mov bx, 11
    mov dx, msg_continue
    cmp al, 'C'
    je .show
    cmp al, 'S'
    je .stop
    cmp al, 'A'
    jne .marker
    mov bx, 9
    call far [driver]
    mov dx, msg_aborted
    call print
    mov al, 1
    jmp checks
.show:
    call call_and_show
    jmp .marker
.stop:
    mov bx, 8
    call far [driver]
    mov dx, msg_stopped
    call print
    xor al, al
    jmp finish
.marker:
    cmp byte [opt_time], 0          ; T: the loop's turns are the figure
    jne .ret
    mov ax, [status]
    test ax, ax
    jz .ret
    cmp ax, 0FFFFh
    je .ret
    cmp ax, [last_marker]
    je .ret
    mov [last_marker], ax
    push ax
    mov dx, msg_marker
    call print
    pop ax
    call print_hex
    call newline
    cmp byte [opt_break], 0
    je .ret
    mov bx, 12
    call far [driver]
.ret:
    ret

; AL = the errorlevel so far
finish:
    cmp byte [opt_keep], 0
    jne checks
    push ax
    mov bx, 9
    call far [driver]
    pop ax
checks:
    mov [result], al
    call compare_now
    test al, 1
    jz .pic
    or byte [result], 8 + 1
    push ax
    mov dx, msg_vector
    call print
    pop ax
.pic:
    test al, 2
    jz .dma
    or byte [result], 8 + 2
    mov dx, msg_pic
    call print
.dma:
    call state_dma_moving
    jnc .done
    or byte [result], 8 + 4
    mov dx, msg_dma
    call print
.done:
    cmp byte [opt_wait], 0
    je .result
    mov ah, 0
    int 1Ah
    mov [t0], dx
.pause:
    mov ah, 0
    int 1Ah
    sub dx, [t0]
    cmp dx, 8
    jb .pause
.result:
    mov al, [result]
exit:
    mov ah, 4Ch
    int 21h

; Takes a block of memory in front of where the driver block will go, so
; that the driver segment D puts D x 16 + the image size + 642 (the middle
; of the work area) on a multiple of 64 KB.
straddle:
    mov dx, driver_name
    mov ax, 3D00h
    int 21h
    jc fail_file
    mov bx, ax
    mov ax, 4202h
    xor cx, cx
    xor dx, dx
    int 21h                         ; AX = the image's size
    push ax
    mov ah, 3Eh
    int 21h
    mov ah, 48h                     ; a block of 64 KB at S, then cut
    mov bx, 1001h                   ; down to the gap in front of D
    int 21h
    jc fail_file
    mov es, ax
    mov si, ax
    pop ax
    add ax, 642
    shr ax, 4
    neg ax
    and ax, 0FFFh                   ; D modulo 4096
    mov bx, si
    add bx, 2
    sub ax, bx
    and ax, 0FFFh
    add ax, 1                       ; the gap block: D - S - 1 paragraphs
    mov bx, ax
    mov ah, 4Ah
    int 21h
    jc fail_file
    ret

fail_file:
    mov dx, msg_file
    call print
    mov al, 3
    jmp exit

; BX = buffer index; reads C<current>.BIN (current as two digits) into it.
load_chain:
    add bx, bx
    mov ax, [current]
    call name_chain
    mov ax, [buffers + bx]
    mov cx, 32769
    call read_whole
    jc fail_file
    ret

; chain_name := C<AX as two digits>.BIN; DX := chain_name
name_chain:
    mov cl, 10
    div cl
    add ax, '00'
    mov [chain_name + 1], ax
    mov dx, chain_name
    ret

; count := how many chain files there are, from C00.BIN on
count_chains:
    mov ax, [count]
    call name_chain
    mov ax, 3D00h
    int 21h
    jc .ret
    mov bx, ax
    mov ah, 3Eh
    int 21h
    inc word [count]
    cmp word [count], 100
    jb count_chains
.ret:
    ret

; AL := how the machine differs from before (state_compare)
compare_now:
    mov di, now
    call state_take
    mov si, now
    mov di, before
    jmp state_compare

; Reads up to CX bytes of the file named at DS:DX into AX:0; CF on failure.
read_whole:
    push ax
    mov ax, 3D00h
    int 21h
    pop es
    jc .ret
    push bx
    mov bx, ax
    push ds
    push es
    pop ds
    xor dx, dx
    mov ah, 3Fh
    int 21h
    pop ds
    pushf
    mov ah, 3Eh
    int 21h
    popf
    pop bx
.ret:
    ret

%include "machine_state.inc"

; --- T: the foreground's time --------------------------------------------------
TIMED_TICKS     equ 36

; The PIT's channel 0 as a rate generator over the same 65,536 counts, and
; the loop's turns counted for 18 ticks before the driver is there.
time_baseline:
    mov al, 34h
    out 43h, al
    xor al, al
    out 40h, al
    out 40h, al
    call day_tick
    mov [t0], ax
.edge:
    call day_tick
    cmp ax, [t0]
    je .edge
    mov [t0], ax
    call pit_read
    mov [pit_last], ax
.turn:
    call poll
    call time_sample
    call day_tick
    sub ax, [t0]
    cmp ax, TIMED_TICKS / 2
    jb .turn
    mov eax, [turns]
    mov [base_turns], eax
    xor eax, eax
    mov [turns], eax
    mov [worst], ax
    mov byte [timing], 0
    ret

; One turn of the playback loop: the first starts the clock; after
; TIMED_TICKS the driver is terminated and the figures printed.
time_turn:
    cmp byte [timing], 0
    jne .sample
    mov byte [timing], 1
    call day_tick
    mov [t0], ax
    call pit_read
    mov [pit_last], ax
    ret
.sample:
    call time_sample
    call day_tick
    sub ax, [t0]
    cmp ax, TIMED_TICKS
    jae .done
    ret
.done:
    mov bx, 9
    call far [driver]
    mov al, 36h                     ; back to the BIOS's square wave
    out 43h, al
    xor al, al
    out 40h, al
    out 40h, al
    mov dx, msg_worst
    call print
    movzx eax, word [worst]
    imul eax, eax, 838              ; 0.838 us a count
    xor edx, edx
    mov ecx, 1000
    div ecx
    call print_decimal
    mov dx, msg_us
    call print
    mov dx, msg_share
    call print
    mov eax, [turns]
    imul eax, eax, 500              ; thousandths, over twice the baseline's ticks
    xor edx, edx
    div dword [base_turns]
    call print_decimal
    call newline
    xor al, al
    jmp checks

; Counts the turn and keeps the longest time since the last one.
time_sample:
    inc dword [turns]
    call pit_read
    mov dx, [pit_last]
    mov [pit_last], ax
    sub dx, ax                      ; the counter counts down
    cmp dx, [worst]
    jbe .ret
    mov [worst], dx
.ret:
    ret

pit_read:
    pushf
    cli
    xor al, al
    out 43h, al
    in al, 40h
    mov ah, al
    in al, 40h
    xchg al, ah
    popf
    ret

day_tick:
    push es
    push word 40h
    pop es
    mov ax, [es:6Ch]
    pop es
    ret

print_decimal:                      ; EAX
    mov ecx, 10
    xor bx, bx
.digit:
    xor edx, edx
    div ecx
    push dx
    inc bx
    test eax, eax
    jnz .digit
.out:
    pop dx
    add dl, '0'
    mov ah, 2
    int 21h
    dec bx
    jnz .out
    ret

parse_args:
    mov si, 81h
.word:
    lodsb
    cmp al, 0Dh
    je .ret
    and al, 0DFh
    cmp al, 'I'
    je .irq
    cmp al, 'P'
    je .port
    cmp al, 'N'
    je .keep
    cmp al, 'R'
    je .break
    cmp al, 'W'
    je .wait
    cmp al, 'T'
    je .time
    cmp al, 'X'
    jne .word
    mov byte [opt_straddle], 1
    jmp .word
.wait:
    mov byte [opt_wait], 1
    jmp .word
.time:
    mov byte [opt_time], 1
    jmp .word
.irq:
    call hex_digit
    mov [opt_irq], ax
    jmp .word
.port:
    call hex_digit
    shl ax, 4
    add ax, 200h
    mov [opt_port], ax
    jmp .word
.keep:
    mov byte [opt_keep], 1
    jmp .word
.break:
    mov byte [opt_break], 1
    jmp .word
.ret:
    ret

; AX := the hexadecimal digit at DS:SI, SI past it
hex_digit:
    lodsb
    or al, 20h
    sub al, '0'
    cmp al, 9
    jbe .value
    sub al, 'a' - '0' - 10
.value:
    movzx ax, al
    ret

; Calls function BX and prints the line DX (a '$'-ended label) with AX.
call_and_show:
    push dx
    call far [driver]
    pop dx
    push ax
    call print
    pop ax
    call print_hex
    jmp newline

print:                              ; DS:DX, '$'-ended
    mov ah, 9
    int 21h
    ret

newline:
    mov dx, msg_newline
    jmp print

print_hex:                          ; AX as four hex digits
    mov cx, 4
    mov bx, ax
.digit:
    rol bx, 4
    mov al, bl
    and al, 0Fh
    add al, '0'
    cmp al, '9'
    jbe .out
    add al, 7
.out:
    mov dl, al
    mov ah, 2
    int 21h
    loop .digit
    ret

driver_name:    db 'CT-VOICE.DRV', 0
chain_name:     db 'C00.BIN', 0
msg_init:       db 'init $'
msg_driver:     db 'driver at $'
msg_marker:     db 'marker $'
msg_version:    db 'version $'
msg_record:     db 'record $'
msg_pause:      db 'pause $'
msg_continue:   db 'continue $'
msg_stopped:    db 'stopped', 0Dh, 0Ah, '$'
msg_end:        db 'end', 0Dh, 0Ah, '$'
msg_aborted:    db 'aborted', 0Dh, 0Ah, '$'
msg_vector:     db 'vector changed', 0Dh, 0Ah, '$'
msg_pic:        db 'pic mask changed', 0Dh, 0Ah, '$'
msg_dma:        db 'dma running', 0Dh, 0Ah, '$'
msg_file:       db 'file error', 0Dh, 0Ah, '$'
msg_newline:    db 0Dh, 0Ah, '$'
msg_worst:      db 'worst $'
msg_us:         db ' us', 0Dh, 0Ah, '$'
msg_share:      db 'share $'

align 2
driver:         dd 0
status:         dw 0
last_marker:    dw 0
count:          dw 0
current:        dw 0
opt_irq:        dw 0
opt_port:       dw 0
opt_keep:       db 0
opt_break:      db 0
opt_straddle:   db 0
opt_wait:       db 0
opt_time:       db 0
timing:         db 0
align 4
turns:          dd 0
base_turns:     dd 0
worst:          dw 0
pit_last:       dw 0
result:         db 0
t0:             dw 0
buffers:        dw 0, 0
now:            times STATE_BYTES db 0
before:         times STATE_BYTES db 0
                times 512 db 0
stack_top:
