; DOSXTICK.COM: writes the BIOS day counter (0040:006Ch, 18.2 ticks a
; second) as 8 hex digits to C:\KORXT<c>.TXT, <c> the first character of
; its argument.  The DOSBox-X runner stamps the emulated time so before and
; after the program under test, to compare with the sound captured between
; the two.  It writes its file itself: a redirected standard output now
; and then traps that emulator when a program ends.  8086 instructions only.
;
; nasm -f bin dosx_tick.asm -o DOSXTICK.COM
cpu 8086
org 100h
    mov si, 81h
.skip:
    lodsb
    cmp al, ' '
    je .skip
    cmp al, 13
    je .fail
    mov [fname + 8], al         ; the ? of the name
    mov ax, 40h
    mov es, ax
    cli
    mov dx, [es:6Eh]
    mov ax, [es:6Ch]
    sti
    mov di, digits
    call hex_word               ; DX: the high word first
    mov dx, ax
    call hex_word
    mov ah, 3Ch
    xor cx, cx
    mov dx, fname
    int 21h
    jc .fail
    mov bx, ax
    mov ah, 40h
    mov cx, 10
    mov dx, digits
    int 21h
    mov ah, 3Eh
    int 21h
    mov ax, 4C00h
    int 21h
.fail:
    mov ax, 4C01h
    int 21h

; DX as four hex digits at DI, DI advanced.  AX kept.
hex_word:
    push ax
    mov cx, 4
.digit:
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
    mov [di], al
    inc di
    loop .digit
    pop ax
    ret

fname:  db 'C:\KORXT?.TXT', 0
digits: db '00000000', 13, 10
