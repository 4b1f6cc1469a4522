; KEYSTUFF.COM: types keys into the BIOS keyboard buffer from a timer
; hook, so that a program under test sees them through INT 16h exactly as
; keys typed at the keyboard.
;
; It reads C:\KEYS.DAT, a list of records:
;   'T' dw ticks, dw key   type key (scan code << 8 | ASCII) once `ticks`
;                          BIOS clock ticks have passed since the last
;                          anchor (by the day counter at 0040:006Ch, so a
;                          program that runs the timer faster and calls
;                          the BIOS tick at its own rate does not hurry
;                          the keys);
;                          key 0000h is Ctrl-Break: INT 1Bh first, then
;                          0000h into the buffer, as the BIOS does
;   'W' db n, n bytes      wait until this text stands anywhere on the text
;                          screen; the moment it appears is the new anchor
;   'E'                    the end
; The first anchor is the moment KEYSTUFF starts.  It stays resident.
;
; nasm -f bin keystuff.asm -o KEYSTUFF.COM
cpu 8086                        ; it also runs on 8086 and 286 machines
org 100h
    jmp install

old08:      dd 0
anchor:     dw 0                ; the day counter's low word at the anchor
ticks:      dw 0
cursor:     dw script
busy:       db 0

int08:
    pushf
    call far [cs:old08]         ; the BIOS tick and its EOI first
    cmp byte [cs:busy], 0
    jne .leave
    mov byte [cs:busy], 1
    push ds
    push es
    push ax
    push bx
    push cx
    push dx
    push si
    push di
    push bp
    push cs
    pop ds
    cld
    mov ax, 40h
    mov es, ax
    mov ax, [es:6Ch]
    sub ax, [anchor]
    mov [ticks], ax
.next:
    mov si, [cursor]
    mov al, [si]
    cmp al, 'T'
    je .timed
    cmp al, 'W'
    je .wait
    jmp .done                   ; 'E' or anything else: nothing more to do
.timed:
    mov ax, [si+1]
    cmp [ticks], ax
    jb .done
    add word [cursor], 5
    mov bx, [si+3]
    or bx, bx
    jnz .stuff
    int 1Bh                     ; Ctrl-Break
.stuff:
    mov ax, 40h
    mov es, ax
    cli
    mov di, [es:1Ch]
    mov ax, di
    add ax, 2
    cmp ax, [es:82h]
    jb .nowrap
    mov ax, [es:80h]
.nowrap:
    cmp ax, [es:1Ah]
    je .full                    ; buffer full: the key is lost, as if typed
    mov [es:di], bx
    mov [es:1Ch], ax
.full:
    sti
    jmp .next
.wait:
    call screen_has_text
    jnc .done
    mov al, [si+1]
    xor ah, ah
    add ax, 2
    add [cursor], ax
    mov ax, 40h
    mov es, ax
    mov ax, [es:6Ch]
    mov [anchor], ax
    mov word [ticks], 0
    jmp .next
.done:
    pop bp
    pop di
    pop si
    pop dx
    pop cx
    pop bx
    pop ax
    pop es
    pop ds
    mov byte [cs:busy], 0
.leave:
    iret

; In: DS:SI the 'W' record.  Out: CF set when its text is on the screen.
screen_has_text:
    push si
    call text_screen
    mul cx                      ; cells on the screen
    mov es, bx
    mov dl, [si+1]              ; text length
    xor dh, dh
    lea bx, [si+2]              ; text
    or dx, dx
    jz .found
    sub ax, dx
    jb .missing
    inc ax
    mov cx, ax                  ; start positions to try
    xor di, di
.start:
    push di
    push cx
    mov si, bx
    mov cx, dx
.cmp:
    mov al, [es:di]
    cmp al, [si]
    jne .differs
    inc si
    add di, 2
    loop .cmp
    pop cx
    pop di
    jmp .found
.differs:
    pop cx
    pop di
    add di, 2
    loop .start
.missing:
    pop si
    clc
    ret
.found:
    pop si
    stc
    ret

%include "textscreen.inc"



install:
    mov ax, 3D00h               ; open KEYS.DAT for reading
    mov dx, datname
    int 21h
    jc .nofile
    mov bx, ax
    mov ah, 3Fh
    mov cx, 0F000h
    mov dx, script
    int 21h
    jc .close
    add [script_size], ax
.close:
    mov ah, 3Eh
    int 21h
.nofile:
    mov ax, 40h
    mov es, ax
    mov ax, [es:6Ch]
    mov [anchor], ax
    mov ax, 3508h
    int 21h
    mov [old08], bx
    mov [old08+2], es
    mov ax, 2508h
    mov dx, int08
    int 21h
    mov dx, script - $$ + 100h + 15
    add dx, [script_size]
    mov cl, 4
    shr dx, cl                  ; only the script that was read stays
    mov ax, 3100h               ; stay resident
    int 21h

datname: db 'C:\KEYS.DAT', 0
script_size: dw 1

; The script is read here, after everything else; what of it was read
; stays resident with the rest.
script:
    db 'E'
