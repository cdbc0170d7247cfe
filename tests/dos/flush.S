# SPDX-License-Identifier: ISC
# FLUSH.COM: has DOS write out every buffer it holds (disk reset, 0Dh), so that a test may stop
# the machine with the disk as DOS means it to be.
        .code16

        .section .text.start, "ax"
        .globl  _start
_start:
        mov     $0x0d, %ah
        int     $0x21
        mov     $0x4c00, %ax
        int     $0x21

        .section .note.GNU-stack, "", @progbits
