; CALLLOG.COM: writes the stand-in drivers' call log (calllog.inc) to
; standard output as one line, e.g. "calls 3 5 4 6 9 repeats 2".
;
; nasm -f bin calllog.asm -o CALLLOG.COM
bits 16
cpu 386
org 100h
    mov di, line
    mov si, calls
.title:
    lodsb
    stosb
    or al, al
    jnz .title
    dec di
    mov ax, 40h
    mov es, ax
    movzx cx, byte [es:0F0h]
    cmp cx, 13
    jbe .count_ok
    mov cx, 13
.count_ok:
    mov bx, 0F1h
    jcxz .repeats
.entry:
    mov byte [di], ' '
    inc di
    movzx eax, byte [es:bx]
    call put_decimal
    inc bx
    loop .entry
.repeats:
    mov si, repeats
.word:
    lodsb
    mov [di], al
    inc di
    or al, al
    jnz .word
    dec di
    movzx eax, word [es:0FEh]
    call put_decimal
    mov si, line
    call write_line
    mov ax, 4C00h
    int 21h

%include "textout.inc"

calls:   db 'calls', 0
repeats: db ' repeats ', 0
line:    times 80 db 0
