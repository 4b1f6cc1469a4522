; Start-up of our small-model DOS programs.
;
; DOS enters with CS:IP and SS:SP from the .EXE header: CS is the code
; segment, SS the data group (DGROUP: data, bss, stack), DS = ES = the PSP.
; Here: refuse a processor older than the 386 (the compiled code uses
; 32-bit registers; the test runs in 8086 instructions, errorlevel 4, which
; a BBS reads as a failure to play, as KORVPLAY's critical errors), load DS = ES = SS, zero the bss, give DOS back every
; paragraph past DGROUP and the far heap (so that DOS's largest free block
; is what the machine really has), run the static constructors and call
; main(0, 0); the platform reads the command line from the PSP itself.
; main's result becomes the errorlevel.
bits 16
cpu 386

extern main
extern __bss_start, __bss_end
extern __init_array_start, __init_array_end
extern __dgroup_paras, __far_heap_paras
%ifdef KOR_STACK_PROBE
extern __heap_end, __stack_top
STACK_PAINT equ 0A5h            ; as kStackPaint in dos_process.cpp
%endif

%include "platform/dos/cpu386.inc"

global _start
global kor_psp_segment, kor_far_heap_segment, kor_far_heap_paragraphs

section .startup progbits alloc exec nowrite align=1
_start:
    JUMP_UNLESS_386 .old_cpu

    mov ax, ss
    mov ds, ax
    mov [kor_psp_segment], es
    mov es, ax
    cld
    mov di, __bss_start
    mov cx, __bss_end
    sub cx, di
    xor al, al
    rep stosb
%ifdef KOR_STACK_PROBE
    mov di, __heap_end          ; paint the stack (below what is in use)
    mov cx, __stack_top - 32
    sub cx, di
    mov al, STACK_PAINT
    rep stosb
%endif
    mov ax, ds
    add ax, __dgroup_paras
    mov [kor_far_heap_segment], ax
    mov word [kor_far_heap_paragraphs], __far_heap_paras
    mov bx, ax
    add bx, __far_heap_paras
    sub bx, [kor_psp_segment]
    mov es, [kor_psp_segment]
    mov ah, 4Ah                 ; keep PSP, code, DGROUP and the far heap
    int 21h
    mov ax, ds
    mov es, ax
    movzx esp, sp               ; the compiled code addresses (%esp)
    xor ebp, ebp
    mov si, __init_array_start
.constructors:
    cmp si, __init_array_end
    jae .run
    call dword [si]
    add si, 4
    jmp .constructors
.run:
    push dword 0                ; argv
    push dword 0                ; argc
    call dword main
    mov ah, 4Ch
    int 21h

.old_cpu:                       ; errorlevel 4: a failure, not a break (255)
    push cs
    pop ds
    mov dx, old_cpu_text
    mov ah, 9
    int 21h
    mov ax, 4C04h
    int 21h

old_cpu_text: db 'This program needs a 386 or later.', 13, 10, '$'

section .data
kor_psp_segment:          dw 0
kor_far_heap_segment:     dw 0
kor_far_heap_paragraphs:  dw 0
