; A stand-in for the resident FM music driver, for the DOSBox tests of the
; CMF player: a .COM that stays resident behind an interrupt vector with
; "FMDRV" at offset 103h of its segment, answers the five functions the
; player calls and plays nothing: the music "plays" for the seconds given
; on its command line, counted on the BIOS timer, after which the status
; byte falls to 0.  Every call is logged (calllog.inc).
;
;   FMSTUB [seconds [vector [R]]]   seconds of music (default 2), the
;                                   vector in hex (default 80), R: the
;                                   reset answers 1 (refused)
; nasm -f bin fmstub.asm -o FMSTUB.COM
bits 16
cpu 386
org 100h

    jmp near install
    db 'FMDRV'

status:         dd 0
music_ticks:    dw 36
ticks_left:     dw 0
old_1c:         dd 0
reset_answer:   dw 0

handler:
    push ax
    mov al, bl
    call log_call
    pop ax
    cmp bx, 8
    je .reset
    cmp bx, 1
    je .set_status
    cmp bx, 6
    je .play
    xor ax, ax                  ; 2 (instruments), 4 (clock) and the rest
    iret
.reset:
    mov word [cs:ticks_left], 0
    xor al, al
    call write_status
    mov ax, [cs:reset_answer]
    iret
.set_status:
    mov [cs:status], ax
    mov [cs:status+2], dx
    xor ax, ax
    iret
.play:
    mov ax, [cs:music_ticks]
    mov [cs:ticks_left], ax
    mov al, 1
    call write_status
    xor ax, ax
    iret

write_status:
    push es
    push di
    les di, [cs:status]
    mov cx, es
    or cx, di
    jz .none
    mov [es:di], al
.none:
    pop di
    pop es
    ret

timer:
    pushf
    call far [cs:old_1c]
    cmp word [cs:ticks_left], 0
    je .done
    dec word [cs:ticks_left]
    jnz .done
    push ax
    push cx
    xor al, al
    call write_status
    pop cx
    pop ax
.done:
    iret

%include "calllog.inc"

resident_end:

; In: SI in the command tail.  Out: AX the number (base CX), SI past it.
number:
    xor ax, ax
.skip:
    cmp byte [si], ' '
    jne .digit
    inc si
    jmp .skip
.digit:
    movzx dx, byte [si]
    sub dl, '0'
    cmp dl, 9
    jbe .add
    sub dl, 'A' - '0' - 10
    cmp dl, 10
    jb .end
    cmp dl, 15
    ja .end
.add:
    cmp dx, cx
    jae .end
    push dx
    mul cx
    pop dx
    add ax, dx
    inc si
    jmp .digit
.end:
    ret

install:
    call log_clear
    mov si, 81h
    mov cx, 10
    call number
    or ax, ax
    jz .default_length
    imul ax, ax, 182
    add ax, 5
    xor dx, dx
    mov cx, 10
    div cx
    mov [music_ticks], ax
.default_length:
    mov cx, 16
    call number
    or ax, ax
    jnz .vector
    mov ax, 80h
.vector:
    mov [vector], al
.flag:
    cmp byte [si], ' '
    jne .flag_done
    inc si
    jmp .flag
.flag_done:
    cmp byte [si], 'R'
    jne .hook
    mov word [reset_answer], 1
.hook:
    mov ax, 351Ch
    int 21h
    mov [old_1c], bx
    mov [old_1c+2], es
    mov ax, 251Ch
    mov dx, timer
    int 21h
    mov al, [vector]
    mov ah, 25h
    mov dx, handler
    int 21h
    mov dx, (resident_end - $$ + 100h + 15) / 16
    mov ax, 3100h
    int 21h

vector: db 0
