# SPDX-License-Identifier: ISC
# SCREEN.COM: writes what the 80x25 text screen shows, its characters without their colours, as
# 25 lines of 80 columns each ending in CR LF, to standard output: what a sysop at the console
# would read, for tests of what a batch file shows.
        .code16

        .section .text.start, "ax"
        .globl  _start
_start:
        mov     $25, %bp                # rows
        xor     %si, %si                # the screen's offset, row after row
.Lrow:
        mov     $line, %di
        mov     $80, %cx
        push    %ds
        mov     $0xb800, %ax            # the colour text screen
        mov     %ax, %ds
.Lcolumn:
        lodsw                           # AL the character, AH its colours
        stosb
        loop    .Lcolumn
        pop     %ds
        mov     $0x0a0d, %ax            # CR LF
        stosw
        mov     $0x4000, %ax            # write to standard output
        mov     $1, %bx
        mov     $82, %cx
        mov     $line, %dx
        int     $0x21
        dec     %bp
        jnz     .Lrow
        mov     $0x4c00, %ax
        int     $0x21

line:
        .space  82

        .section .note.GNU-stack, "", @progbits
