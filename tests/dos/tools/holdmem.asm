; HOLDMEM.COM: starts a program with exactly so much conventional memory
; free that, once that program is loaded, its largest free block is the
; given number of paragraphs; ends with the program's errorlevel.
;
;   HOLDMEM paragraphs program.exe [arguments]
;
; It reads the program's .EXE header for the paragraphs it will take, takes
; every free block, then gives back two holes at the top of the largest:
; 64 paragraphs for the copy of the environment, or the size of its own
; copy and 8 more where that is larger (a DOS that copies the environment
; with its free space, as DOSBox-X does; DOS takes the first block that
; fits, and what it leaves of them stays under 64), and behind a one-paragraph block the program's own size plus
; its MCB plus the paragraphs asked for (DOS loads the program there and
; leaves the rest free).  Every block it holds is DOS's again when it ends.
;
; nasm -f bin holdmem.asm -o HOLDMEM.COM
bits 16
cpu 386
org 100h
    mov sp, stack_top
    mov bx, (program_end - $$ + 100h + 15) / 16
    mov ah, 4Ah                 ; keep only this program
    int 21h
    mov si, 81h
    call skip_blanks
    call read_decimal
    mov [leave_free], bx
    call skip_blanks
    mov di, path
.path:
    lodsb
    cmp al, ' '
    jbe .path_done
    stosb
    jmp .path
.path_done:
    mov byte [di], 0
    dec si
    ; the rest of the tail, as typed, is the program's tail
    mov di, tail + 1
    xor cx, cx
.tail:
    lodsb
    cmp al, 13
    je .tail_done
    stosb
    inc cx
    jmp .tail
.tail_done:
    mov byte [di], 13
    mov [tail], cl

    mov ax, 3D00h
    mov dx, path
    int 21h
    jc near .fail
    mov bx, ax
    mov ah, 3Fh
    mov cx, 32
    mov dx, header
    int 21h
    mov ah, 3Eh
    int 21h
    ; image bytes = pages * 512 - (512 - last page bytes) - header * 16
    movzx eax, word [header+4]
    shl eax, 9
    movzx ecx, word [header+2]
    or cx, cx
    jz .whole
    sub eax, 512
    add eax, ecx
.whole:
    movzx ecx, word [header+8]
    shl ecx, 4
    sub eax, ecx
    add eax, 15
    shr eax, 4
    add ax, [header+10]         ; minalloc
    add ax, 16 + 1              ; PSP, then the MCB of what stays free
    add ax, [leave_free]
    mov [hole], ax

    ; take every free block, keep the largest in mind
    mov cx, 64
.take:
    mov bx, 0FFFFh
    mov ah, 48h
    int 21h
    or bx, bx
    jz .taken
    push bx
    mov ah, 48h
    int 21h
    pop bx
    jc .taken
    cmp bx, [largest_size]
    jbe .smaller
    mov [largest_size], bx
    mov [largest_seg], ax
.smaller:
    loop .take
.taken:
    mov ax, [2Ch]               ; our own environment's size, from its MCB
    dec ax
    mov es, ax
    mov ax, [es:3]
    add ax, 8
    cmp ax, [env_size]
    jbe .env_sized
    mov [env_size], ax
.env_sized:
    mov bx, [largest_size]
    sub bx, [hole]
    jb .fail
    sub bx, [env_size]
    jb .fail
    sub bx, 1 + 1 + 1 + 1
    jb .fail
    mov es, [largest_seg]
    mov ah, 4Ah                 ; the top of the largest block back
    int 21h
    jc .fail
    mov bx, [env_size]
    mov ah, 48h                 ; the environment's hole, for now taken
    int 21h
    jc .fail
    mov [env_hole], ax
    mov bx, 1
    mov ah, 48h                 ; the block between the two holes
    int 21h
    jc .fail
    mov es, [env_hole]
    mov ah, 49h
    int 21h

    mov ax, cs
    mov [block + 4], ax
    mov [block + 8], ax
    mov [block + 12], ax
    mov ax, cs
    mov es, ax
    mov [saved_sp], sp
    mov bx, block
    mov dx, path
    mov ax, 4B00h
    int 21h
    mov ax, cs
    mov ds, ax
    mov es, ax
    cli
    mov ss, ax
    mov sp, [saved_sp]
    sti
    jc .fail
    mov ah, 4Dh
    int 21h
    mov ah, 4Ch
    int 21h
.fail:
    mov ax, 4CFEh
    int 21h

%include "textout.inc"

block:          dw 0            ; environment: a copy of ours
                dw tail, 0
                dw fcb, 0
                dw fcb, 0
fcb:            times 16 db 0
leave_free:     dw 0
hole:           dw 0
largest_size:   dw 0
largest_seg:    dw 0
env_hole:       dw 0
env_size:       dw 64
saved_sp:       dw 0
header:         times 32 db 0
path:           times 80 db 0
tail:           times 130 db 0
                times 256 db 0
stack_top:
program_end:
