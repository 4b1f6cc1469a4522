; ROWS50.COM: puts the screen in 80 by 50 colour text (mode 3 with the 8x8
; font), as a sysop's machine may be when the BBS starts a player.
;
; nasm -f bin rows50.asm -o ROWS50.COM
bits 16
cpu 386
org 100h
    mov ax, 0003h
    int 10h
    mov ax, 1112h
    xor bl, bl
    int 10h
    mov ax, 4C00h
    int 21h
