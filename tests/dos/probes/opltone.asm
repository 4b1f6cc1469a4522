; OPLTONE.COM: sounds 440 Hz on the OPL2 at 388h for 18 timer ticks (about
; one second), then ends with errorlevel 0; errorlevel 1 when no OPL timer
; answers.
;
; nasm -f bin opltone.asm -o OPLTONE.COM
cpu 386
org 100h
    mov si, detect
.det:
    lodsw
    cmp ax, 0FFFFh
    je .check
    call opl
    jmp .det
.check:
    mov cx, 200
.wait:
    in al, dx
    loop .wait
    mov dx, 388h
    in al, dx
    and al, 0E0h
    cmp al, 0C0h
    jne .none
    mov ax, 6004h
    call opl
    mov ax, 8004h
    call opl
    mov si, voice
.set:
    lodsw
    cmp ax, 0FFFFh
    je .play
    call opl
    jmp .set
.play:
    mov ax, 40h
    mov es, ax
    mov bx, [es:6Ch]
    add bx, 18
.hold:
    cmp [es:6Ch], bx
    jne .hold
    mov ax, 12B0h               ; key off, same block and F-number high bits
    call opl
    mov ax, 4C00h
    int 21h
.none:
    mov ax, 4C01h
    int 21h

; AL = register, AH = value
opl:
    push cx
    mov dx, 388h
    out dx, al
    mov cx, 6
.d1:
    in al, dx
    loop .d1
    inc dx
    mov al, ah
    out dx, al
    dec dx
    mov cx, 35
.d2:
    in al, dx
    loop .d2
    pop cx
    ret

detect: dw 6004h, 8004h, 0FF02h, 2104h, 0FFFFh
; block 4, F-number 580 (244h): 440 Hz
voice:  dw 0120h, 3F40h, 0F060h, 7780h, 0123h, 0043h, 0F063h, 7783h, 44A0h, 32B0h, 0FFFFh
