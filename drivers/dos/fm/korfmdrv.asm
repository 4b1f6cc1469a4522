; KORFMDRV.COM: the resident FM music driver.
;
;   KORFMDRV          install at the first free vector from 80h to BFh
;   KORFMDRV /V:xx    install at vector xx (hexadecimal, 80 to BF)
;   KORFMDRV /U       remove the copy in memory, when its vectors are still
;                     its own
;
; Programs find the driver by the five bytes "FMDRV" at offset 103h of the
; segment its vector points into, and call it with INT xx, BX = function
; (fm_resident.h lists them). While music plays, the timer interrupt
; (INT 08h) runs at the music's rate and the BIOS handler it replaced is
; still called at the system rate, counted in timer input clocks. INT 21h,
; INT 20h and INT 27h tell the driver when a program ends, stays resident
; or is loaded, before DOS acts on it, so that the music and the status
; byte of a program that ended without a reset are let go before another
; program can take their memory, even one loaded into the same block.
;
; Memory: the image starts with what stays resident (.head here: the jump,
; the signatures, the fixed layout, the entries; then the C++ sequencer
; and its data and the driver's stack, placed by korfmdrv.ld), then
; .transient, the installer, which is given back to DOS with the
; environment when the driver stays resident. Before it stays, the
; installer moves the resident part down over the program segment prefix
; but its first 40h bytes (the ones DOS reads when a program stays
; resident), so it runs in a segment 0Ch paragraphs below its memory block,
; with the same offsets as linked.
;
; The fixed layout from 103h, the same in every copy of one layout
; version, is korfmdrv_layout.h's (through korfmdrv_layout.inc, which the
; build makes from it): a second start of the program finds a copy in
; memory by it, whether at its vector or, when another program has taken
; the vector over, along DOS's chain of memory blocks.
BITS 16
CPU 386

global start
extern FmDriverStart, FmDriverCall, FmDriverTimerTick
extern FmDriverDosEvent
extern fm_timer_fast, fm_timer_divisor
extern resident_end_offset

%include "korfmdrv_layout.inc"
%include "platform/dos/cpu386.inc"

; Pads the head up to the layout offset given; nasm stops with an error
; when a field before it has grown past it.
%macro AT 1
    times (%1 - 100h) - ($ - $$) db 0
%endmacro

section .head progbits alloc exec write align=1

start:
    jmp near install
AT kSignatureAt
    db 'FMDRV'
AT kNameAt
name_field:
    db 'KORFMDRV'
AT kLayoutVersionAt
    db kLayoutVersion
AT kServedVectorAt
served_vector:  db 0
AT kFunctionEntryAt
    dw function_entry
AT kTimerEntryAt
    dw timer_entry
AT kOldVectorAt
old_vector:     dd 0
AT kOldTimerAt
old08:          dd 0
AT kTicksMeasuredAt
ticks_measured: dd 0
AT kClocksTotalAt
clocks_total:   dd 0
AT kClocksMostAt
clocks_most:    dw 0
AT kBlockAt
block_segment:  dw 0
AT kStackBottomAt
    dw driver_stack_bottom
AT kStackTopAt
    dw driver_stack_top
AT kDosEntryAt
    dw dos_entry
AT kExitEntryAt
    dw exit_entry
AT kResidentEntryAt
    dw resident_entry
AT kOldDosAt
old_dos:        dd 0
AT kOldExitAt
old_exit:       dd 0
AT kOldResidentAt
old_resident:   dd 0
AT kLayoutEnd

busy:           db 0
chain_bios:     db 0
caller_ss:      dw 0
caller_esp:     dd 0
timer_at_entry: dw 0
result_ax:      dw 0
result_dx:      dw 0
event_source:   db 0                ; 20h or 27h: dos_event tells of INT 20h, 27h

; Saves the caller's stack, switches to the driver's own and saves every
; register the C++ code may change; DS = ES = SS = CS, direction up.
%macro ENTER_DRIVER 0
    mov [cs:caller_ss], ss
    mov [cs:caller_esp], esp
    push cs
    pop ss
    mov esp, driver_stack_top
    pushad
    push ds
    push es
    push fs
    push gs
    push cs
    pop ds
    push cs
    pop es
    cld
%endmacro

%macro LEAVE_DRIVER 0
    pop gs
    pop fs
    pop es
    pop ds
    popad
    mov ss, [cs:caller_ss]
    mov esp, [cs:caller_esp]
%endmacro

; INT xx: BX = function, arguments in AX, CX, DX. Interrupts stay off (the
; INT cleared IF), so the timer entry never runs in the middle of a call.
function_entry:
    cmp byte [cs:busy], 0
    je .enter
    mov ax, 0FFF8h                      ; called from inside the driver
    iret
.enter:
    mov byte [cs:busy], 1
    ENTER_DRIVER
    push dx
    push cx
    push bx
    push ax
    movzx eax, sp                       ; FmCallRegisters*, in EAX (regparm)
    call dword FmDriverCall
    pop word [result_ax]
    add sp, 4                           ; BX and CX come back as they went
    pop word [result_dx]
    LEAVE_DRIVER
    mov ax, [cs:result_ax]
    mov dx, [cs:result_dx]
    mov byte [cs:busy], 0
    iret

; INT 08h. At the BIOS rate it goes straight to the old handler; at the
; music's rate it runs one music tick and chains to the old handler only
; when a BIOS tick is due, acknowledging the interrupt itself otherwise.
timer_entry:
    cmp byte [cs:fm_timer_fast], 0
    je .bios
    cmp byte [cs:busy], 0
    jne .bios
    mov byte [cs:busy], 1
    ENTER_DRIVER
    call read_timer
    mov [timer_at_entry], ax
    call dword FmDriverTimerTick
    mov [chain_bios], al
    cmp byte [fm_timer_fast], 0         ; the music ended: the timer was
    je .measured                        ; reprogrammed, no measurement
    call read_timer
    mov bx, [timer_at_entry]
    sub bx, ax                          ; the count runs down ...
    jae .elapsed
    add bx, [fm_timer_divisor]          ; ... and was reloaded on the way
.elapsed:
    inc dword [ticks_measured]
    movzx ebx, bx
    add [clocks_total], ebx
    cmp bx, [clocks_most]
    jbe .measured
    mov [clocks_most], bx
.measured:
    LEAVE_DRIVER
    mov byte [cs:busy], 0
    cmp byte [cs:chain_bios], 0
    jne .bios
    push ax
    mov al, 20h                         ; end of interrupt to the PIC
    out 20h, al
    pop ax
    iret
.bios:
    jmp far [cs:old08]

; INT 21h. Functions 00h and 4Ch (a program ends), 31h (it stays
; resident) and 4Bh (a program is loaded) are told to the driver first;
; every call then goes on to the handler found at install with the
; registers, the flags and the stack as it came.
dos_entry:
    pushf
    cmp ah, 4Ch
    je .tell
    cmp ah, 4Bh
    je .tell
    cmp ah, 31h
    je .tell
    cmp ah, 0
    je .tell
    popf
    jmp far [cs:old_dos]
.tell:
    popf
    call dos_event
    jmp far [cs:old_dos]

; INT 20h: a program ends, as with function 00h.
exit_entry:
    mov byte [cs:event_source], 20h
    call dos_event
    jmp far [cs:old_exit]

; INT 27h: a program stays resident with its first DX bytes, as with
; function 31h.
resident_entry:
    mov byte [cs:event_source], 27h
    call dos_event
    jmp far [cs:old_resident]

; Tells the driver of DOS function AH (00h, 31h, 4Bh, 4Ch; DX = the
; paragraphs kept for 31h) or, with event_source set, of INT 20h or INT
; 27h (DX = the bytes kept); called at the entry of the interrupt, so the
; caller's IP and CS follow the return address. Interrupts stay off but
; inside DOS's answer to function 62h, and nothing is kept in memory
; across it, so an interrupt that calls DOS there changes nothing. Every
; register and flag comes back as it went.
dos_event:
    pushf
    cli
    push bp
    mov bp, sp
    push ax
    push bx
    push cx
    push dx
    mov cx, [bp+8]                      ; CX = the caller's code segment
    mov al, 0
    xchg al, [cs:event_source]
    cmp al, 20h
    jne .not_int20
    mov ah, 0
.not_int20:
    cmp al, 27h
    jne .function
    mov ah, 31h
    add dx, 15                          ; bytes to paragraphs, rounded up
    rcr dx, 1
    shr dx, 3
.function:
    cmp ah, 4Bh
    je .load
    cmp ah, 31h
    jne .end
    or dx, dx                           ; DX = the paragraphs kept: a stay
    jnz .current_alone                  ; keeps at least the PSP's first
    inc dx
    jmp .current_alone
.end:
    cmp ah, 4Ch
    mov dx, 0                           ; an end keeps nothing
    jne .current                        ; 00h: the caller's segment counts too
.current_alone:
    xor cx, cx
.current:
    mov ah, 62h                         ; BX = the current program
    pushf
    call far [cs:old_dos]
    or cx, cx
    jnz .tell
    mov cx, bx
    jmp .tell
.load:
    xor bx, bx                          ; a load ends nobody
    xor cx, cx
    xor dx, dx
.tell:
    cmp byte [cs:busy], 0
    jne .done
    mov byte [cs:busy], 1
    ENTER_DRIVER                        ; general registers as they were
    xchg cx, dx
    movzx eax, bx                       ; the arguments in EAX, EDX, ECX
    movzx edx, dx                       ; (regparm)
    movzx ecx, cx
    call dword FmDriverDosEvent
    LEAVE_DRIVER
    mov byte [cs:busy], 0
.done:
    pop dx
    pop cx
    pop bx
    pop ax
    pop bp
    popf
    ret

; AX = the count of timer channel 0, latched.
read_timer:
    mov al, 0
    out 43h, al
    in al, 40h
    mov ah, al
    in al, 40h
    xchg al, ah
    ret

section .resident_stack nobits alloc write align=16
driver_stack_bottom:
    resb 512
driver_stack_top:

; ---------------------------------------------------------------------------
; The installer. Nothing below stays in memory.
section .transient progbits alloc exec write align=1

; The amount the resident part moves down at install, in paragraphs.
MOVED_PARAGRAPHS equ (kPspBytes - kKeptPspBytes) / 16

install:
    ; The processor first, in 8086 instructions only: all the rest needs a
    ; 386.
CPU 8086
    JUMP_UNLESS_386 .old_cpu
    jmp .cpu_ok
.old_cpu:
    mov dx, msg_old_cpu
    mov ah, 09h
    int 21h
    mov ax, 4C01h
    int 21h
CPU 386
.cpu_ok:
    cld
    movzx esp, sp
    call parse_switches
    cmp byte [want_unload], 0
    jne unload
    call find_at_vector                 ; CF clear: AL = vector, ES = its segment
    jc .none_at_vector
    mov [found_vector], al
    call is_ours
    mov dx, msg_already_ours
    je .say_loaded
    mov dx, msg_already_other
.say_loaded:
    call print
    mov al, [found_vector]
    call print_hex_byte
    mov dx, msg_h_dot
    jmp fail
.none_at_vector:
    call find_in_memory                 ; CF clear: ES = a copy of ours
    jc install_here
    mov dx, msg_already_taken
    call print
    mov al, [es:kServedVectorAt]
    call print_hex_byte
    mov dx, msg_h_dot
    jmp fail

; --- Installing -------------------------------------------------------------
install_here:
    mov al, [wanted_vector]
    or al, al
    jz .scan
    cmp al, kFirstVector
    jb .bad_vector
    cmp al, kLastVector
    ja .bad_vector
    call vector_is_free
    jnc .chosen
    mov dx, msg_vector
    call print
    mov al, [wanted_vector]
    call print_hex_byte
    mov dx, msg_in_use
    jmp fail
.bad_vector:
    mov dx, msg_bad_vector
    jmp fail
.scan:
    mov al, kFirstVector
.try:
    call vector_is_free
    jnc .chosen
    inc al
    cmp al, kLastVector
    jbe .try
    mov dx, msg_no_vector
    jmp fail
.chosen:
    mov [served_vector], al
    mov [found_vector], al              ; still there after the move
    call detect_opl
    jnc .chip
    mov dx, msg_no_chip
    jmp fail
.chip:
    mov ah, 52h                         ; list of lists: first MCB at ES:[BX-2]
    int 21h
    movzx eax, word [es:bx-2]
    push ds
    pop es
    call dword FmDriverStart            ; EAX = its argument (regparm)

    mov di, driver_stack_bottom         ; the stack painted, so its use shows
    mov cx, driver_stack_top - driver_stack_bottom
    mov al, kStackPaint
    rep stosb

    call ignore_breaks
    mov al, [served_vector]             ; the handlers it passes calls on to
    mov ah, 35h
    int 21h
    mov [old_vector], bx
    mov [old_vector+2], es
    mov di, own_interrupts
.keep_handler:
    mov al, [di]
    mov ah, 35h
    int 21h
    mov si, [di+3]
    mov [si], bx
    mov [si+2], es
    add di, OWN_INTERRUPT_BYTES
    cmp di, own_interrupts_end
    jb .keep_handler

    mov es, [2Ch]                       ; the environment goes back to DOS
    mov ah, 49h
    int 21h
    mov word [2Ch], 0

    mov [block_segment], cs             ; the resident part moves down, over
                                        ; the head of this segment too
    mov ax, cs
    sub ax, MOVED_PARAGRAPHS
    mov es, ax
    mov si, 100h
    mov di, si
    mov cx, resident_end_offset - 100h
    rep movsb                           ; downwards over itself: forwards is safe
    push ds
    mov ds, ax                          ; the vectors to the moved copy
    mov dx, function_entry
    mov al, [cs:found_vector]
    mov ah, 25h
    int 21h
    mov di, own_interrupts
.hook:
    mov al, [cs:di]
    mov si, [cs:di+1]
    mov dx, [si]                        ; the entry's offset, from the layout
    mov ah, 25h
    int 21h
    add di, OWN_INTERRUPT_BYTES
    cmp di, own_interrupts_end
    jb .hook
    pop ds

    mov dx, msg_installed
    call print
    mov al, [found_vector]
    call print_hex_byte
    mov dx, msg_installed_size
    call print
    mov ax, resident_end_offset - MOVED_PARAGRAPHS * 16 + 15
    shr ax, 4
    mov [resident_paragraphs], ax
    shl ax, 4
    call print_decimal
    mov dx, msg_installed_end
    call print
    mov dx, [resident_paragraphs]
    mov ax, 3100h
    int 21h

; --- Removing ---------------------------------------------------------------
unload:
    call find_at_vector
    jc .search_memory
    mov [found_vector], al
    call is_ours
    je .found
    mov dx, msg_other_driver
    call print
    mov al, [found_vector]
    call print_hex_byte
    mov dx, msg_left_alone
    jmp fail
.search_memory:
    call find_in_memory
    jnc .found
    mov dx, msg_not_loaded
    jmp fail
.found:                                 ; ES = the copy's segment
    cmp byte [es:kLayoutVersionAt], kLayoutVersion
    je .same_layout
    mov dx, msg_other_version
    jmp fail
.same_layout:
    mov [copy_segment], es
    mov al, [es:kServedVectorAt]
    mov [found_vector], al
    mov di, own_interrupts              ; each still the copy's?
.next_interrupt:
    mov al, [di]
    mov si, [di+1]
    call vector_is_copys
    jne .interrupt_taken
    add di, OWN_INTERRUPT_BYTES
    cmp di, own_interrupts_end
    jb .next_interrupt
    mov al, [found_vector]
    mov si, kFunctionEntryAt
    call vector_is_copys
    je .still_ours
    mov dx, msg_taken_vector
    jmp .say_taken
.interrupt_taken:
    mov dx, msg_taken_int
    call print
    mov al, [di]
    call print_hex_byte
    mov dx, msg_h_dot
    jmp fail
.say_taken:
    call print
    mov al, [found_vector]
    call print_hex_byte
    mov dx, msg_h_dot
    jmp fail
.still_ours:
    call ignore_breaks
    mov al, [found_vector]              ; reset: music off, timer as before
    mov [call_vector], al
    mov bx, kReset
    call call_copy

    mov es, [copy_segment]              ; every vector back as it found it
    mov di, own_interrupts
.restore:
    mov al, [di]
    mov si, [di+3]
    call restore_vector
    add di, OWN_INTERRUPT_BYTES
    cmp di, own_interrupts_end
    jb .restore
    mov al, [found_vector]
    mov si, kOldVectorAt
    call restore_vector
    mov es, [es:kBlockAt]               ; its memory block
    mov ah, 49h
    int 21h
    mov dx, msg_free_failed
    jc fail

    mov dx, msg_removed
    call print
    mov al, [found_vector]
    call print_hex_byte
    mov dx, msg_h_dot
    call print
    mov ax, 4C00h
    int 21h

; The interrupts the driver takes over besides its own vector: the number,
; the layout offsets of its entry and of the handler it found (kept at
; install, put back at removal).
own_interrupts:
    db 08h
    dw kTimerEntryAt, kOldTimerAt
OWN_INTERRUPT_BYTES equ $ - own_interrupts
    db 21h
    dw kDosEntryAt, kOldDosAt
    db 20h
    dw kExitEntryAt, kOldExitAt
    db 27h
    dw kResidentEntryAt, kOldResidentAt
own_interrupts_end:

; ZF set when vector AL points at the entry of the copy in memory whose
; offset stands at SI in the copy's layout.
vector_is_copys:
    mov ah, 35h
    int 21h
    mov ax, es
    cmp ax, [copy_segment]
    jne .done
    mov es, ax
    cmp bx, [es:si]
.done:
    ret

; Vector AL set to the far address at ES:SI.
restore_vector:
    push ds
    lds dx, [es:si]
    mov ah, 25h
    int 21h
    pop ds
    ret

call_copy:                              ; INT [call_vector] with BX set
    db 0CDh
call_vector:
    db 0
    ret

; --- Helpers ----------------------------------------------------------------
; CF clear when the first vector from 80h to BFh with "FMDRV" at 103h of its
; segment was found: AL = the vector, ES = the segment.
find_at_vector:
    mov al, kFirstVector
.next:
    push ax
    mov ah, 35h
    int 21h
    mov si, kSignatureAt
    mov di, si
    mov cx, kSignatureBytes
    repe cmpsb
    pop ax
    je .found
    inc al
    cmp al, kLastVector
    jbe .next
    stc
    ret
.found:
    clc
    ret

; CF clear when a copy of this driver stays in memory whatever its vectors
; point at: ES = the copy's segment. DOS's memory blocks are walked; a
; program's own block (its owner is itself) holds a copy when "FMDRV" and
; "KORFMDRV" stand at their offsets of the segment the installer moved it
; to (or, for a copy of an earlier layout, of the block itself).
find_in_memory:
    mov ah, 52h
    int 21h
    mov ax, [es:bx-2]
.block:
    mov es, ax
    mov bl, [es:0]
    cmp bl, 'M'
    je .look
    cmp bl, 'Z'
    jne .none
.look:
    mov dx, ax
    inc dx                              ; the block
    cmp [es:1], dx
    jne .skip
    mov cx, cs
    cmp dx, cx                          ; this program itself
    je .skip
    push es
    mov cx, dx
    sub cx, MOVED_PARAGRAPHS
    mov es, cx
    call is_copy
    jne .unmoved
    cmp [es:kBlockAt], dx
    je .found
.unmoved:
    mov es, dx
    call is_copy
    je .found
    pop es
.skip:
    cmp bl, 'Z'
    je .none
    add ax, [es:3]
    inc ax
    jmp .block
.found:
    add sp, 2
    clc
    ret
.none:
    stc
    ret

; ZF set when ES holds "FMDRV" and "KORFMDRV" at their offsets.
is_copy:
    mov si, kSignatureAt
    mov di, si
    mov cx, kSignatureBytes
    repe cmpsb
    jne .done
    call is_ours
.done:
    ret

; ZF set when ES holds this driver ("KORFMDRV" at its offset).
is_ours:
    mov si, kNameAt
    mov di, si
    mov cx, kNameBytes
    repe cmpsb
    ret

; CF clear when vector AL is free: 0000:0000, or pointing at an IRET.
vector_is_free:
    push ax
    mov ah, 35h
    int 21h
    mov dx, es
    or dx, bx
    jz .free
    cmp byte [es:bx], 0CFh
    je .free
    pop ax
    stc
    ret
.free:
    pop ax
    clc
    ret

; CF clear when an OPL chip answers at 388h: its timer 1, started, raises
; its flags within 80 us.
detect_opl:
    mov ax, 0460h                       ; both timers reset
    call opl_write
    mov ax, 0480h                       ; the interrupt flag reset
    call opl_write
    mov dx, 388h
    in al, dx
    mov bl, al
    mov ax, 02FFh                       ; timer 1 at FFh
    call opl_write
    mov ax, 0421h                       ; timer 1 started
    call opl_write
    mov cx, 200
.wait:
    in al, dx
    loop .wait
    in al, dx
    mov bh, al
    mov ax, 0460h
    call opl_write
    mov ax, 0480h
    call opl_write
    and bl, 0E0h
    jnz .absent
    and bh, 0E0h
    cmp bh, 0C0h
    jne .absent
    clc
    ret
.absent:
    stc
    ret

opl_write:                              ; AH = register, AL = value
    push cx
    mov dx, 388h
    xchg al, ah
    out dx, al
    mov cx, 6
.a: in al, dx
    loop .a
    inc dx
    mov al, ah
    out dx, al
    dec dx
    mov cx, 35
.d: in al, dx
    loop .d
    pop cx
    ret

; The command tail: /U, /V:xx (or /V=xx, -U, -V:xx), case ignored.
parse_switches:
    mov si, 81h
.next:
    lodsb
    cmp al, 0Dh
    je .done
    cmp al, ' '
    je .next
    cmp al, 9
    je .next
    cmp al, '/'
    je .switch
    cmp al, '-'
    jne .usage
.switch:
    lodsb
    or al, 20h
    cmp al, 'u'
    je .unload
    cmp al, 'v'
    jne .usage
    lodsb
    cmp al, ':'
    je .hex
    cmp al, '='
    jne .usage
.hex:
    call hex_digit
    jc .usage
    mov ah, al
    shl ah, 4
    call hex_digit
    jc .usage
    or al, ah
    jz .usage
    mov [wanted_vector], al
    jmp .next
.unload:
    mov byte [want_unload], 1
    jmp .next
.done:
    ret
.usage:
    mov dx, msg_usage
    jmp fail

hex_digit:                              ; AL = the value of the digit at SI
    lodsb
    sub al, '0'
    jb .bad
    cmp al, 9
    jbe .ok
    or al, 20h                          ; letters: 'a' - '0' = 31h
    sub al, 31h
    jb .bad
    cmp al, 5
    ja .bad
    add al, 10
.ok:
    clc
    ret
.bad:
    stc
    ret

print:                                  ; DS:DX = a '$'-terminated message
    mov ah, 09h
    int 21h
    ret

print_hex_byte:                         ; AL
    push ax
    shr al, 4
    call .digit
    pop ax
    and al, 0Fh
.digit:
    add al, '0'
    cmp al, '9'
    jbe .out
    add al, 'A' - '9' - 1
.out:
    mov dl, al
    mov ah, 02h
    int 21h
    ret

print_decimal:                          ; AX
    mov bx, 10
    xor cx, cx
.divide:
    xor dx, dx
    div bx
    push dx
    inc cx
    or ax, ax
    jnz .divide
.digits:
    pop dx
    add dl, '0'
    mov ah, 02h
    int 21h
    loop .digits
    ret

; From here on a Ctrl-Break does not end this program: DOS, which looks
; for one at its calls, would end it with some vectors pointing into its
; memory and others not. DOS puts INT 23h back from the PSP at the end.
ignore_breaks:
    mov dx, break_ignored
    mov ax, 2523h
    int 21h
    ret

break_ignored:
    iret

fail:                                   ; DS:DX = the last message; errorlevel 1
    call print
    mov ax, 4C01h
    int 21h

want_unload:            db 0
wanted_vector:          db 0
found_vector:           db 0
copy_segment:           dw 0
resident_paragraphs:    dw 0

msg_usage:
    db 'KORFMDRV: FM music driver for the Sound Blaster', 13, 10
    db '  KORFMDRV          install at the first free vector from 80h to BFh', 13, 10
    db '  KORFMDRV /V:xx    install at vector xx (80 to BF)', 13, 10
    db '  KORFMDRV /U       remove it from memory', 13, 10, '$'
msg_old_cpu:            db 'KORFMDRV not installed: it needs a 386 or later.', 13, 10, '$'
msg_installed:          db 'KORFMDRV installed at vector $'
msg_installed_size:     db 'h, $'
msg_installed_end:      db ' bytes resident; KORFMDRV /U removes it.', 13, 10, '$'
msg_already_ours:       db 'KORFMDRV is already loaded at vector $'
msg_already_other:      db 'KORFMDRV not installed: an FM music driver is loaded at vector $'
msg_already_taken:      db 'KORFMDRV is already loaded; another program has taken over vector $'
msg_h_dot:              db 'h.', 13, 10, '$'
msg_vector:             db 'KORFMDRV not installed: vector $'
msg_in_use:             db 'h is in use.', 13, 10, '$'
msg_bad_vector:         db 'KORFMDRV not installed: the vector must be from 80 to BF.', 13, 10, '$'
msg_no_vector:          db 'KORFMDRV not installed: no free vector from 80h to BFh.', 13, 10, '$'
msg_no_chip:            db 'KORFMDRV not installed: no FM chip answers at port 388h.', 13, 10, '$'
msg_not_loaded:         db 'KORFMDRV is not loaded.', 13, 10, '$'
msg_other_driver:       db 'KORFMDRV not removed: the FM music driver at vector $'
msg_left_alone:         db 'h is not KORFMDRV.', 13, 10, '$'
msg_other_version:      db 'KORFMDRV not removed: the copy in memory is of another version.', 13, 10, '$'
msg_taken_int:          db 'KORFMDRV not removed: a program loaded after it has taken over INT $'
msg_taken_vector:       db 'KORFMDRV not removed: a program loaded after it has taken over vector $'
msg_free_failed:        db 'KORFMDRV: vectors restored, but DOS did not take its memory back.', 13, 10, '$'
msg_removed:            db 'KORFMDRV removed from vector $'
