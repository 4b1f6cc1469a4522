; MSTATE.COM: checks, around a program that uses a sound driver, that the
; machine is left as it was found. nasm -f bin mstate.asm -o MSTATE.COM
;
;   MSTATE S    writes the interrupt vectors and PIC masks to MSTATE.DAT
;   MSTATE C    compares them with MSTATE.DAT, waiting up to two seconds
;               for a driver that gives them back at the end of its sound,
;               then checks that no DMA channel still transfers, and waits
;               a third of a second more so that the sound's tail reaches
;               the emulator's capture.
;   MSTATE N    as C, but takes the vectors and PIC masks once, without
;               waiting: right after a program has ended, a driver whose
;               memory DOS took back must already have let go of them.
;
; Errorlevel: 0 as found; bits 1 the vectors, 2 the PIC masks, 4 a DMA
; transfer; 16 MSTATE.DAT could not be written or read.

BITS 16
CPU 386
org 100h

start:
    mov si, 81h
.blank:
    lodsb
    cmp al, ' '
    je .blank
    and al, 0DFh
    cmp al, 'S'
    je save
    cmp al, 'C'
    je compare
    cmp al, 'N'
    jne .unknown
    mov byte [at_once], 1
    jmp compare
.unknown:
    mov al, 16
    jmp exit

save:
    mov di, state
    call state_take
    mov ah, 3Ch
    xor cx, cx
    mov dx, file_name
    int 21h
    jc file_error
    mov bx, ax
    mov ah, 40h
    mov cx, STATE_BYTES
    mov dx, state
    int 21h
    jc file_error
    mov ah, 3Eh
    int 21h
    xor al, al
    jmp exit

compare:
    mov ax, 3D00h
    mov dx, file_name
    int 21h
    jc file_error
    mov bx, ax
    mov ah, 3Fh
    mov cx, STATE_BYTES
    mov dx, saved
    int 21h
    jc file_error
    cmp ax, STATE_BYTES
    jne file_error
    mov ah, 3Eh
    int 21h
    mov ah, 0
    int 1Ah
    mov [t0], dx
.again:
    mov di, state
    call state_take
    mov si, state
    mov di, saved
    call state_compare
    mov [result], al
    test al, al
    jz .dma
    cmp byte [at_once], 0
    jne .dma
    mov ah, 0
    int 1Ah
    sub dx, [t0]
    cmp dx, 37
    jb .again
.dma:
    call state_dma_moving
    jnc .tail
    or byte [result], 4
.tail:
    mov ah, 0
    int 1Ah
    mov [t0], dx
.wait:
    mov ah, 0
    int 1Ah
    sub dx, [t0]
    cmp dx, 6
    jb .wait
    mov al, [result]
exit:
    mov ah, 4Ch
    int 21h

file_error:
    mov al, 16
    jmp exit

%include "machine_state.inc"

file_name:      db 'MSTATE.DAT', 0
t0:             dw 0
result:         db 0
at_once:        db 0
state:          times STATE_BYTES db 0
saved:          times STATE_BYTES db 0
