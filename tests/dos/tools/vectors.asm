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
    call hex_byte
    mov byte [di], '='
    inc di
    shl bx, 2
    mov ax, [es:bx+2]
    call hex_word
    mov byte [di], ':'
    inc di
    mov ax, [es:bx]
    call hex_word
    mov byte [di], ' '
    inc di
    jmp .next
.write:
    mov word [di-1], 0A0Dh
    inc di
    mov cx, di
    sub cx, line
    mov dx, line
    mov bx, 1
    mov ah, 40h
    int 21h
    mov ax, 4C00h
    int 21h

hex_word:
    push ax
    mov al, ah
    call hex_byte
    pop ax
hex_byte:
    push ax
    shr al, 4
    call hex_digit
    pop ax
hex_digit:
    and al, 0Fh
    add al, '0'
    cmp al, '9'
    jbe .put
    add al, 7
.put:
    mov [di], al
    inc di
    ret

numbers: db 08h, 09h, 10h, 15h, 16h, 1Bh, 1Ch, 21h, 23h, 24h, 0FFh
line:    times 160 db 0
