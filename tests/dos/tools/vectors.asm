; VECTORS.COM: writes the interrupt vectors a page player may touch, read
; straight from the vector table, as one line to standard output:
; "08=ssss:oooo 09=... 10 15 16 1B 1C 21 23 24".
;
; nasm -f bin vectors.asm -o VECTORS.COM
bits 16
cpu 386
org 100h
    xor ax, ax
    mov es, ax
    mov si, numbers
    mov di, line
.next:
    lodsb
    cmp al, 0FFh
    je .write
    movzx bx, al
    call put_hex_byte
    mov byte [di], '='
    inc di
    shl bx, 2
    mov ax, [es:bx+2]
    call put_hex_word
    mov byte [di], ':'
    inc di
    mov ax, [es:bx]
    call put_hex_word
    mov byte [di], ' '
    inc di
    jmp .next
.write:
    dec di                      ; no blank after the last
    mov si, line
    call write_line
    mov ax, 4C00h
    int 21h

%include "textout.inc"

numbers: db 08h, 09h, 10h, 15h, 16h, 1Bh, 1Ch, 21h, 23h, 24h, 0FFh
line:    times 160 db 0
