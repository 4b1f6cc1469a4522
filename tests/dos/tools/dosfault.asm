; DOSFAULT.COM: stays resident in front of INT 21h and makes the next
; opens of one file fail as DOS would in two situations the tests cannot
; set up in DOSBox:
;   DOSFAULT D n NAME   another program holds NAME with reading denied:
;                       the next n opens fail with error 5 (access denied)
;   DOSFAULT C n NAME   the disk behind NAME is not ready: the next n opens
;                       raise a critical error (INT 24h, "drive not ready",
;                       fail allowed) and fail with error 83 when the
;                       handler answers Fail, as DOS does
; NAME is matched at the end of the opened name, letter case ignored.  Each
; refused open is logged (calllog.inc) as 5 or 83.
;
; nasm -f bin dosfault.asm -o DOSFAULT.COM
bits 16
cpu 386
org 100h
    jmp install

old_21:     dd 0
mode:       db 'D'
left:       dw 0
suffix:     times 64 db 0
suffix_len: dw 0

int21:
    cmp ah, 3Dh
    jne .chain
    cmp word [cs:left], 0
    je .chain
    call name_matches
    jnc .chain
    dec word [cs:left]
    cmp byte [cs:mode], 'C'
    je .critical
    push ax
    mov al, 5
    call log_call
    pop ax
    mov ax, 5
    jmp .fail
.critical:
    push ax
    push di
    mov ah, 38h                 ; read, fail, retry and ignore allowed
    mov al, 2                   ; drive C
    mov di, 2                   ; drive not ready
    int 24h
    pop di
    pop ax
    push ax
    mov al, 83
    call log_call
    pop ax
    mov ax, 83                  ; fail on INT 24h
.fail:
    push bp
    mov bp, sp
    or word [bp+6], 1           ; carry into the caller's flags
    pop bp
    iret
.chain:
    jmp far [cs:old_21]

; CF set when DS:DX ends with the suffix (letter case ignored).
name_matches:
    push si
    push di
    push cx
    push ax
    mov si, dx
.end:
    cmp byte [si], 0
    je .at_end
    inc si
    jmp .end
.at_end:
    mov cx, [cs:suffix_len]
    mov ax, si
    sub ax, dx
    cmp ax, cx
    jb .no
    sub si, cx
    mov di, suffix
.compare:
    jcxz .yes
    mov al, [si]
    cmp al, 'a'
    jb .upper
    cmp al, 'z'
    ja .upper
    sub al, 32
.upper:
    cmp al, [cs:di]
    jne .no
    inc si
    inc di
    dec cx
    jmp .compare
.yes:
    pop ax
    pop cx
    pop di
    pop si
    stc
    ret
.no:
    pop ax
    pop cx
    pop di
    pop si
    clc
    ret

%include "calllog.inc"

resident_end:

install:
    call log_clear
    mov si, 81h
    call skip_blanks
    lodsb
    mov [mode], al
    call skip_blanks
    call read_decimal
    mov [left], bx
    call skip_blanks
    mov di, suffix
.name:
    lodsb
    cmp al, ' '
    jbe .name_done
    cmp al, 'a'
    jb .store
    cmp al, 'z'
    ja .store
    sub al, 32
.store:
    mov [di], al
    inc di
    jmp .name
.name_done:
    sub di, suffix
    mov [suffix_len], di
    mov ax, 3521h
    int 21h
    mov [old_21], bx
    mov [old_21+2], es
    mov ax, 2521h
    mov dx, int21
    int 21h
    mov dx, (resident_end - $$ + 100h + 15) / 16
    mov ax, 3100h
    int 21h

%include "textout.inc"
