; DAYTICK.COM: with a number, sets the BIOS day tick counter (0040:006C)
; to it and clears the midnight flag; without one, writes "ticks N" to
; standard output.  For the tests of a page that runs across midnight.
;
; nasm -f bin daytick.asm -o DAYTICK.COM
bits 16
cpu 386
org 100h
    mov ax, 40h
    mov es, ax
    mov si, 81h
.skip:
    lodsb
    cmp al, ' '
    je .skip
    cmp al, 13
    je .show
    xor ebx, ebx
.digit:
    sub al, '0'
    cmp al, 9
    ja .set
    movzx eax, al
    imul ebx, ebx, 10
    add ebx, eax
    lodsb
    jmp .digit
.set:
    cli
    mov [es:6Ch], ebx
    mov byte [es:70h], 0
    sti
    mov ax, 4C00h
    int 21h
.show:
    cli
    mov eax, [es:6Ch]
    sti
    mov di, line + 6
    call put_decimal
    mov si, line
    call write_line
    mov ax, 4C00h
    int 21h

%include "textout.inc"

line: db 'ticks '
      times 16 db 0
