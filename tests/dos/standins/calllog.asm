; CALLLOG.COM: writes the stand-in drivers' call log (calllog.inc) to
; standard output as one line, e.g. "calls 3 5 4 6 9 repeats 2".
;
; nasm -f bin calllog.asm -o CALLLOG.COM
bits 16
cpu 386
org 100h
    mov di, line
    mov si, calls
    call copy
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
    movzx ax, byte [es:bx]
    call decimal
    inc bx
    loop .entry
.repeats:
    mov si, repeats
    call copy
    mov ax, [es:0FEh]
    call decimal
    mov word [di], 0A0Dh
    add di, 2
    mov cx, di
    sub cx, line
    mov dx, line
    mov bx, 1
    mov ah, 40h
    int 21h
    mov ax, 4C00h
    int 21h

copy:
    lodsb
    or al, al
    jz .end
    mov [di], al
    inc di
    jmp copy
.end:
    ret

; AX written in decimal at DI.
decimal:
    push bx
    push cx
    push dx
    mov bx, 10
    xor cx, cx
.split:
    xor dx, dx
    div bx
    push dx
    inc cx
    or ax, ax
    jnz .split
.put:
    pop dx
    add dl, '0'
    mov [di], dl
    inc di
    loop .put
    pop dx
    pop cx
    pop bx
    ret

calls:   db 'calls', 0
repeats: db ' repeats ', 0
line:    times 80 db 0
