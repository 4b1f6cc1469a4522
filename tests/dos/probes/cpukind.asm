; CPUKIND.COM: which processor it runs on, by the flags register (8086
; instructions only): errorlevel 86 when bits 12-15 cannot be cleared (8086,
; 8088), 2 when they cannot be set in real mode (80286), 3 otherwise (386
; or later).
;
; nasm -f bin cpukind.asm -o CPUKIND.COM
cpu 8086
org 100h
    pushf
    pop ax
    and ax, 0FFFh
    push ax
    popf
    pushf
    pop ax
    and ax, 0F000h
    cmp ax, 0F000h
    je .i8086
    pushf
    pop ax
    or ax, 0F000h
    push ax
    popf
    pushf
    pop ax
    test ax, 0F000h
    jz .i286
    mov ax, 4C03h
    int 21h
.i286:
    mov ax, 4C02h
    int 21h
.i8086:
    mov ax, 4C56h
    int 21h
