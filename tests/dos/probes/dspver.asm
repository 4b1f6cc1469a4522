; DSPVER.COM: resets the Sound Blaster's DSP at 220h and asks its version
; (command E1h); ends with errorlevel major * 16 + minor (1.05 gives 15h,
; 4.05 gives 45h), or 0 when no DSP answers.  8086 instructions only.
;
; nasm -f bin dspver.asm -o DSPVER.COM
cpu 8086
org 100h
    mov dx, 226h                ; reset: 1, a pause, 0
    mov al, 1
    out dx, al
    mov cx, 100
.pause:
    in al, dx
    loop .pause
    xor al, al
    out dx, al
    call read_dsp
    jc .none
    cmp al, 0AAh
    jne .none
    mov dx, 22Ch                ; command E1h when the DSP takes one
    mov cx, 0FFFFh
.busy:
    in al, dx
    test al, 80h
    jz .write
    loop .busy
    jmp .none
.write:
    mov al, 0E1h
    out dx, al
    call read_dsp
    jc .none
    mov bl, al
    call read_dsp
    jc .none
    mov cl, 4
    shl bl, cl
    or al, bl
    mov ah, 4Ch
    int 21h
.none:
    mov ax, 4C00h
    int 21h

; Out: AL = the DSP's next byte, CF set when none comes.
read_dsp:
    mov dx, 22Eh
    mov cx, 0FFFFh
.wait:
    in al, dx
    test al, 80h
    jnz .ready
    loop .wait
    stc
    ret
.ready:
    mov dx, 22Ah
    in al, dx
    clc
    ret
