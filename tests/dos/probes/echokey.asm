; ECHOKEY.COM: exercises the DOSBox runners (8086 code, for any cputype).  With a number N as its
; argument it ends at once with errorlevel N.  Otherwise it writes "stdout
; line" to standard output, "Press a key" to the screen through the BIOS,
; waits for a key with INT 16h, shows its key word in hex and ends with its
; ASCII code as the errorlevel (its scan code when the ASCII code is 0,
; 254 for the Ctrl-Break word 0000h).
;
; nasm -f bin echokey.asm -o ECHOKEY.COM
cpu 8086
org 100h
    cld
    mov si, 81h
.skip:
    lodsb
    cmp al, ' '
    je .skip
    sub al, '0'
    cmp al, 9
    ja .interactive
    xor bx, bx
.digit:
    xor ah, ah
    push ax
    mov ax, 10
    mul bx
    mov bx, ax
    pop ax
    add bx, ax
    lodsb
    sub al, '0'
    cmp al, 9
    jbe .digit
    mov al, bl
    mov ah, 4Ch
    int 21h
.interactive:
    mov ah, 40h
    mov bx, 1
    mov cx, out_len
    mov dx, out_text
    int 21h
    mov si, prompt
    call bios_print
    xor ah, ah
    int 16h
    mov [key], ax
    mov si, got
    call bios_print
    mov dx, [key]
    mov cx, 4
.hex:
    push cx
    mov cl, 4
    rol dx, cl
    pop cx
    mov al, dl
    and al, 0Fh
    add al, '0'
    cmp al, '9'
    jbe .put
    add al, 7
.put:
    call bios_char
    loop .hex
    mov ax, [key]
    or ax, ax
    jnz .not_break
    mov al, 254
    jmp .exit
.not_break:
    or al, al
    jnz .exit
    mov al, ah
.exit:
    mov ah, 4Ch
    int 21h

bios_print:
    lodsb
    or al, al
    jz .end
    call bios_char
    jmp bios_print
.end:
    ret

bios_char:
    push bx
    mov ah, 0Eh
    xor bx, bx
    int 10h
    pop bx
    ret

out_text: db 'stdout line', 13, 10
out_len equ $ - out_text
prompt: db 'Press a key', 13, 10, 0
got: db 'Key ', 0
key: dw 0
