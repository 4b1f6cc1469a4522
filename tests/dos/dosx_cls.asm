; DOSXCLS.COM: clears the text screen through the BIOS (scroll the whole
; page up, cursor home), keeping the video mode and the number of rows.
; DOSBox-X runs use it in place of the shell's CLS, which now and then traps
; that emulator.  8086 instructions only.
;
; nasm -f bin dosx_cls.asm -o DOSXCLS.COM
cpu 8086
org 100h
    call text_screen
    mov dh, cl
    dec dh                      ; last row
    mov dl, al
    dec dl                      ; last column
    mov ax, 0600h               ; scroll up: AL=0 blanks the window
    mov bh, 07h
    xor cx, cx
    int 10h
    mov ah, 0Fh                 ; BH = the shown page
    int 10h
    mov ah, 02h
    xor dx, dx
    int 10h
    mov ax, 4C00h
    int 21h

%include "textscreen.inc"
