; A stand-in for the loadable voice driver, for the DOSBox tests of the
; voice player: an image loaded at offset 0 of a block and called far with
; the function number in BX.  It answers the seven calls the player makes,
; finds the card by a DSP reset at its base port (so "no card" fails the
; initialisation as the real one would), and plays nothing: each buffer
; handed over "plays" for the time its 8-bit blocks would take at their
; sample rate, counted on the BIOS timer (INT 1Ch, hooked only while a
; buffer plays), after which the status word falls to 0.  Every call is
; logged (calllog.inc).
;
; nasm -f bin voicestb.asm -o CT-VOICE.DRV
bits 16
cpu 386
org 0

    jmp near entry
    db 'CT-VOICE'

status:     dd 0                ; far address of the player's status word
base_port:  dw 220h
irq:        dw 7
ticks_left: dw 0
old_1c:     dd 0
hooked:     db 0
started:    db 0
budget:     dw 0
argument:   dw 0
block_length: dd 0

entry:
    push si
    push di
    push es
    push ds
    push cx
    push dx
    mov [cs:argument], ax
    cmp byte [cs:started], 0
    jne .logged_before
    mov byte [cs:started], 1
    call log_clear
.logged_before:
    mov al, bl
    call log_call
    xor ax, ax
    cmp bx, 1
    je .set_base
    cmp bx, 2
    je .set_irq
    cmp bx, 3
    je .init
    cmp bx, 5
    je .set_status
    cmp bx, 6
    je .output
    cmp bx, 9
    je .terminate
    jmp .return                 ; 4 (speaker) and the rest: nothing to do
.set_base:
    mov ax, [cs:argument]
    mov [cs:base_port], ax
    xor ax, ax
    jmp .return
.set_irq:
    mov ax, [cs:argument]
    mov [cs:irq], ax
    xor ax, ax
    jmp .return
.set_status:
    mov [cs:status], di
    mov [cs:status+2], es
    jmp .return
.init:
    call dsp_reset
    jmp .return
.output:
    call buffer_ticks
    or ax, ax
    jnz .some
    inc ax                      ; even an empty buffer takes a tick
.some:
    mov [cs:ticks_left], ax
    mov ax, 0FFFFh
    call write_status
    call hook_timer
    xor ax, ax
    jmp .return
.terminate:
    call unhook_timer
    xor ax, ax
    call write_status
.return:
    pop dx
    pop cx
    pop ds
    pop es
    pop di
    pop si
    retf

; AX = 0 when a DSP answers the reset at base_port with AAh, else 1.
dsp_reset:
    mov dx, [cs:base_port]
    add dx, 6
    mov al, 1
    out dx, al
    mov cx, 100
.hold:
    in al, dx
    loop .hold
    xor al, al
    out dx, al
    mov cx, 2000
.poll:
    mov dx, [cs:base_port]
    add dx, 0Eh
    in al, dx
    test al, 80h
    jz .next
    sub dx, 4
    in al, dx
    cmp al, 0AAh
    je .ready
.next:
    loop .poll
    mov ax, 1
    ret
.ready:
    xor ax, ax
    ret

; In: ES:DI the block data handed over.  Out: AX = timer ticks the 8-bit
; sound blocks (types 1 and 2) take, up to the terminator.
buffer_ticks:
    push ebx
    push ecx
    push edx
    push esi
    xor esi, esi                ; ticks so far
    mov cx, 256                 ; time constant of the last type 1 block
    mov word [cs:budget], 1000  ; at most this many blocks
.block:
    movzx eax, byte [es:di]
    or al, al
    jz .done
    dec word [cs:budget]
    jz .done
    mov edx, [es:di]
    shr edx, 8                  ; the 24-bit length
    mov [cs:block_length], edx
    cmp al, 1
    jne .not_sound
    movzx cx, byte [es:di+4]
    sub edx, 2                  ; time constant and pack byte
    jmp .count
.not_sound:
    cmp al, 2
    jne .skip
.count:
    ; ticks = samples * (256 - tc) * 18.2 / 1,000,000
    movzx eax, cx
    neg eax
    add eax, 256
    imul eax, eax, 182
    mul edx
    mov ebx, 10000000
    div ebx
    add esi, eax
.skip:
    mov edx, [cs:block_length]
    add edx, 4
    add di, dx                  ; within the buffer's segment
    jmp .block
.done:
    mov eax, esi
    cmp eax, 0FFFFh
    jb .fits
    mov ax, 0FFFFh
.fits:
    pop esi
    pop edx
    pop ecx
    pop ebx
    ret

write_status:
    push es
    push di
    les di, [cs:status]
    mov [es:di], ax
    pop di
    pop es
    ret

hook_timer:
    cmp byte [cs:hooked], 0
    jne .done
    push es
    push bx
    xor bx, bx
    mov es, bx
    cli
    mov bx, [es:1Ch*4]
    mov [cs:old_1c], bx
    mov bx, [es:1Ch*4+2]
    mov [cs:old_1c+2], bx
    mov word [es:1Ch*4], timer
    mov [es:1Ch*4+2], cs
    mov byte [cs:hooked], 1
    sti
    pop bx
    pop es
.done:
    ret

; Puts INT 1Ch back; safe inside an interrupt (no DOS call).
unhook_timer:
    cmp byte [cs:hooked], 0
    je .done
    push es
    push bx
    xor bx, bx
    mov es, bx
    pushf
    cli
    mov bx, [cs:old_1c]
    mov [es:1Ch*4], bx
    mov bx, [cs:old_1c+2]
    mov [es:1Ch*4+2], bx
    mov byte [cs:hooked], 0
    popf
    pop bx
    pop es
.done:
    ret

timer:
    pushf
    call far [cs:old_1c]
    cmp word [cs:ticks_left], 0
    je .done
    dec word [cs:ticks_left]
    jnz .done
    push ax
    xor ax, ax
    call write_status
    pop ax
    call unhook_timer
.done:
    iret

%include "calllog.inc"
