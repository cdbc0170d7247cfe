# SPDX-License-Identifier: ISC
# KEYLEFT.COM: writes every key byte still waiting for the next program, as DOS hands them out
# (two hexadecimal digits and a blank each, an extended key as 00 and its scan code), to
# standard output. DOS's own Ctrl-C check is left out: a Ctrl-C left over is shown as 03.
        .code16

        .section .text.start, "ax"
        .globl  _start
_start:
        mov     $0x0600, %ax            # direct console input: no wait, no Ctrl-C check
        mov     $0xff, %dl
        int     $0x21
        jz      .Lend                   # nothing waits
        mov     %al, %ah
        shr     $4, %al
        and     $0x0f, %ah
        mov     $text, %bx
        xlat
        xchg    %al, %ah
        xlat
        mov     %ah, out
        mov     %al, out + 1
        mov     $0x4000, %ax
        mov     $1, %bx
        mov     $3, %cx
        mov     $out, %dx
        int     $0x21
        jmp     _start
.Lend:
        mov     $0x4c00, %ax
        int     $0x21

text:
        .ascii  "0123456789ABCDEF"
out:
        .ascii  "00 "

        .section .note.GNU-stack, "", @progbits
