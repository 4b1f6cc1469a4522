; SCRDUMP.COM: writes the text screen to C:\SCREEN.TXT, one line per row with
; trailing blanks dropped and CR LF after each.  Colour (B800h) or mono
; (B000h) memory by the BIOS video mode; columns and rows from the BIOS
; data area.  Ends with errorlevel 1 when the file cannot be written.
;
; nasm -f bin scrdump.asm -o SCRDUMP.COM
cpu 8086
org 100h
    cld
    call text_screen
    mov [rows], cx
    cmp ax, 132
    jbe .cols_ok
    mov ax, 132
.cols_ok:
    mov [cols], ax
    mov ax, [es:4Eh]            ; start of the shown page
    mov [page], ax
    mov es, bx
    mov ah, 3Ch                 ; create SCREEN.TXT
    xor cx, cx
    mov dx, fname
    int 21h
    jc .fail
    mov [handle], ax
    mov si, [page]
.row:
    mov di, line
    mov cx, [cols]
    mov bx, di                  ; end of the last non-blank
.col:
    mov al, [es:si]
    add si, 2
    or al, al
    jnz .nz
    mov al, ' '
.nz:
    mov [di], al
    inc di
    cmp al, ' '
    je .blank
    mov bx, di
.blank:
    loop .col
    mov di, bx
    mov word [di], 0A0Dh
    add di, 2
    mov cx, di
    sub cx, line
    mov dx, line
    mov bx, [handle]
    mov ah, 40h
    int 21h
    dec word [rows]
    jnz .row
    mov bx, [handle]
    mov ah, 3Eh
    int 21h
    mov ax, 4C00h
    int 21h
.fail:
    mov ax, 4C01h
    int 21h

%include "textscreen.inc"

fname:  db 'C:\SCREEN.TXT', 0
cols:   dw 0
rows:   dw 0
page:   dw 0
handle: dw 0
line:   times 140 db 0
