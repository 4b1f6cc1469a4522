; What the C++ side of the DOS platform cannot say itself: far calls and
; software interrupts with a full register record, and the handlers for
; Ctrl-Break (INT 1Bh), Ctrl-C (INT 23h) and critical errors (INT 24h).
;
; Called from g++ -m16 code: cdecl with 4-byte argument slots and a 32-bit
; return address (`call dword` in, `o32 ret` out); EBX, ESI, EDI, EBP, DS,
; ES and SS are kept.
;
; The register record is DriverCallRecord: ax bx cx dx bp si di ds es flags,
; 16 bits each, at offsets 0 to 18.
bits 16
cpu 386

global kor_call_far, kor_call_interrupt
global kor_install_handlers, kor_restore_handlers
global kor_take_break, kor_take_critical_error

section .text

; Code-segment data: the handlers run with whatever DS the interrupted code
; had, and the thunks load every segment register from the record.
target:         dd 0
record:         dw 0
data_segment:   dw 0
saved_1b:       dd 0
saved_23:       dd 0
saved_24:       dd 0
installed:      db 0
through_vector: db 0
break_seen:     db 0            ; 1 Ctrl-Break from the BIOS, 2 Ctrl-C from DOS
critical_code:  dw 0FFFFh       ; DOS critical-error code, FFFFh none

; void kor_call_interrupt(uint8_t vector, DriverCallRecord* record)
; As INT n does it: flags pushed, interrupts off, a far call through the
; vector; the handler returns with IRET. A vector of 0000:0000 is not
; called and the record stays as it was. The record's flags are only an
; answer: the handler starts with the flags of the caller.
kor_call_interrupt:
    push ebp
    mov ebp, esp
    push ebx
    push es
    xor bx, bx
    mov es, bx
    movzx bx, byte [ebp+8]
    shl bx, 2
    mov eax, [es:bx]
    pop es
    pop ebx
    or eax, eax
    jz .none
    mov [cs:target], eax
    mov byte [cs:through_vector], 1
    mov ax, [ebp+12]
    jmp call_with_record
.none:
    pop ebp
    o32 ret

; void kor_call_far(uint16_t segment, uint16_t offset, DriverCallRecord* record)
; A far call to segment:offset; the code there returns with RETF.
kor_call_far:
    push ebp
    mov ebp, esp
    mov ax, [ebp+12]
    mov [cs:target], ax
    mov ax, [ebp+8]
    mov [cs:target+2], ax
    mov byte [cs:through_vector], 0
    mov ax, [ebp+16]

; AX = the record's offset; EBP pushed.
call_with_record:
    push ebx
    push esi
    push edi
    push ds
    push es
    mov [cs:record], ax
    mov [cs:data_segment], ds
    mov si, ax
    mov ax, [si+0]
    mov bx, [si+2]
    mov cx, [si+4]
    mov dx, [si+6]
    mov bp, [si+8]
    mov di, [si+12]
    mov es, [si+16]
    push word [si+14]
    mov si, [si+10]
    pop ds
    cmp byte [cs:through_vector], 0
    je .far
    pushf
    cli
    call far [cs:target]        ; IRET pops the flags pushed above
    jmp .back
.far:
    call far [cs:target]
.back:
    pushf
    push ds
    push si
    mov ds, [cs:data_segment]
    mov si, [cs:record]
    pop word [si+10]
    pop word [si+14]
    pop word [si+18]
    mov [si+0], ax
    mov [si+2], bx
    mov [si+4], cx
    mov [si+6], dx
    mov [si+8], bp
    mov [si+12], di
    mov [si+16], es
    pop es
    pop ds
    pop edi
    pop esi
    pop ebx
    pop ebp
    cld
    o32 ret

; Ctrl-Break from the BIOS keyboard handler: noted, nothing else. The BIOS
; puts the word 0000h into the keyboard buffer after it.
int1b:
    mov byte [cs:break_seen], 1
    iret

; Ctrl-C seen by DOS (it has shown "^C" already): noted; IRET lets DOS go
; on with the call it was making.
int23:
    cmp byte [cs:break_seen], 0
    jne .known
    mov byte [cs:break_seen], 2
.known:
    iret

; A critical error: its code (DI's low byte) is noted and the call fails
; (AL = 3) without the "Abort, Retry, Fail" prompt; where DOS allows no
; failure but an ignore, it is ignored (AL = 0) and the code still noted.
int24:
    push di
    and di, 0FFh
    mov [cs:critical_code], di
    pop di
    mov al, 3
    test ah, 08h
    jnz .done
    test ah, 20h
    jz .done
    xor al, al
.done:
    iret

; void kor_install_handlers(void): the three vectors, old ones kept.
kor_install_handlers:
    push ebx
    push ds
    push es
    cmp byte [cs:installed], 0
    jne .done
    mov ax, 351Bh
    int 21h
    mov [cs:saved_1b], bx
    mov [cs:saved_1b+2], es
    mov ax, 3523h
    int 21h
    mov [cs:saved_23], bx
    mov [cs:saved_23+2], es
    mov ax, 3524h
    int 21h
    mov [cs:saved_24], bx
    mov [cs:saved_24+2], es
    push cs
    pop ds
    mov dx, int1b
    mov ax, 251Bh
    int 21h
    mov dx, int23
    mov ax, 2523h
    int 21h
    mov dx, int24
    mov ax, 2524h
    int 21h
    mov byte [cs:installed], 1
.done:
    pop es
    pop ds
    pop ebx
    o32 ret

; void kor_restore_handlers(void): the vectors as they were found.
kor_restore_handlers:
    push ds
    cmp byte [cs:installed], 0
    je .done
    lds dx, [cs:saved_1b]
    mov ax, 251Bh
    int 21h
    lds dx, [cs:saved_23]
    mov ax, 2523h
    int 21h
    lds dx, [cs:saved_24]
    mov ax, 2524h
    int 21h
    mov byte [cs:installed], 0
.done:
    pop ds
    o32 ret

; uint8_t kor_take_break(void): 0 none, 1 Ctrl-Break, 2 Ctrl-C through DOS;
; cleared by the reading.
kor_take_break:
    xor eax, eax
    xchg al, [cs:break_seen]
    o32 ret

; uint16_t kor_take_critical_error(void): the code noted since the last
; reading, FFFFh when none; cleared by the reading.
kor_take_critical_error:
    mov eax, 0FFFFh
    xchg ax, [cs:critical_code]
    o32 ret
