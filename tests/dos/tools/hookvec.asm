; HOOKVEC.COM: another resident program that takes over one interrupt
; vector and passes every call on to the handler it found there, as a
; TSR loaded after a driver does.
;
;   HOOKVEC xx        vector xx, two hexadecimal digits
;
; Errorlevel 1 (nothing hooked) when the argument is not two hex digits.
;
; nasm -f bin hookvec.asm -o HOOKVEC.COM
bits 16
cpu 8086
org 100h
    jmp install

handler:
    jmp far [cs:old_handler]
old_handler: dd 0
resident_end:

install:
    mov si, 81h
.blank:
    lodsb
    cmp al, ' '
    je .blank
    call hex_digit
    jc .bad
    mov cl, 4
    shl al, cl
    mov ah, al
    lodsb
    call hex_digit
    jc .bad
    or al, ah
    mov [vector], al
    mov ah, 35h
    int 21h
    mov [old_handler], bx
    mov [old_handler + 2], es
    mov al, [vector]
    mov ah, 25h
    mov dx, handler
    int 21h
    mov dx, (resident_end - $$ + 100h + 15) / 16
    mov ax, 3100h
    int 21h
.bad:
    mov ax, 4C01h
    int 21h

hex_digit:                  ; AL = the digit's value, CF set when none
    sub al, '0'
    jb .no
    cmp al, 9
    jbe .yes
    or al, 20h
    sub al, 'a' - '0'
    jb .no
    cmp al, 5
    ja .no
    add al, 10
.yes:
    clc
    ret
.no:
    stc
    ret

vector: db 0
