# SPDX-License-Identifier: ISC
# LATEKEY.COM TICKS KEY...: stays resident and, TICKS timer ticks (about 18.2 a second) later,
# puts the KEYs into the BIOS keyboard buffer as if they had been typed then. Each argument is
# four upper-case hexadecimal digits, the scan code and then the character: 3062 for "b", 2E03
# for Ctrl-C, 3B00 for F1. The tests type keys this way, at a point in the emulated time.
        .code16

        .section .text.start, "ax"
        .globl  _start
_start:
        cld
        mov     $0x81, %si              # the command tail, ended by CR
        mov     $words, %di
.Lnext_word:
        lodsb
        cmp     $' ', %al
        je      .Lnext_word
        cmp     $0x0d, %al
        je      .Lparsed
        xor     %bx, %bx
        mov     $4, %dl
.Ldigit:
        sub     $'0', %al
        cmp     $9, %al
        jbe     1f
        sub     $7, %al                 # 'A' to 'F'
1:      shl     $4, %bx
        or      %al, %bl
        dec     %dl
        jz      .Lstore
        lodsb
        jmp     .Ldigit
.Lstore:
        mov     %bx, (%di)
        add     $2, %di
        jmp     .Lnext_word
.Lparsed:
        mov     %di, words_end

        mov     $0x351c, %ax            # the timer's user hook, to chain to
        int     $0x21
        mov     %bx, old_hook
        mov     %es, old_hook + 2
        push    %ds
        pop     %es
        mov     $0x251c, %ax
        mov     $on_tick, %dx
        int     $0x21

        mov     $__bss_end + 15, %dx    # resident: the image, in paragraphs from the PSP
        shr     $4, %dx
        mov     $0x3100, %ax
        int     $0x21

on_tick:
        push    %ax
        push    %cx
        push    %si
        push    %ds
        push    %cs
        pop     %ds
        cmpw    $0, words               # done, or never armed
        je      .Lchain
        decw    words
        jnz     .Lchain
        mov     $words + 2, %si
.Ltype:
        cmp     words_end, %si
        jae     .Lchain
        mov     (%si), %cx
        mov     $0x05, %ah              # store a keystroke
        int     $0x16
        add     $2, %si
        jmp     .Ltype
.Lchain:
        pop     %ds
        pop     %si
        pop     %cx
        pop     %ax
        ljmp    *%cs:old_hook

        .bss
old_hook:
        .word   0, 0
words_end:
        .word   0
words:                                  # the ticks left, then the keys
        .space  64

        .section .note.GNU-stack, "", @progbits
