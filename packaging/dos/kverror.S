# SPDX-License-Identifier: ISC
# KVERROR.COM: ends at once with ERRORLEVEL 1, which a batch file cannot set by itself; the
# nightly event runs it when it refuses to run at all.
        .code16

        .section .text.start, "ax"
        .globl  _start
_start:
        mov     $0x4c01, %ax            # end the program, return code 1 (DOS 2.0 and later)
        int     $0x21
