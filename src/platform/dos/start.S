# SPDX-License-Identifier: ISC
# Start-up and interrupt handlers of KORVANEL.COM. DOS loads the image at CS:0100h with CS, DS,
# ES and SS all on the program's segment, and jumps to its first byte.
#include "dos_numbers.h"

        .code16

        .section .text.start, "ax"
        .globl  _start
_start:
        # Refuse an 8086 or 286 before any 32-bit instruction runs. An 8086 keeps flags 12 to 15
        # set, a 286 in real mode keeps them clear; a 386 lets them be set.
        pushf
        pop     %ax
        and     $0x0fff, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xf000, %ax
        cmp     $0xf000, %ax
        je      .Lno_386
        or      $0xf000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        test    $0xf000, %ax
        jz      .Lno_386

        # The compiled code addresses through the 32-bit registers: their upper halves are zero.
        movzwl  %sp, %esp
        cld
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        mov     $__init_array_start, %si
.Linit:
        cmp     $__init_array_end, %si
        jae     .Lmain
        push    %si
        calll   *(%si)
        pop     %si
        add     $4, %si
        jmp     .Linit
.Lmain:
        calll   korvanel_dos_arguments  # argc, in EAX, where main takes it (-mregparm=3)
        mov     $korvanel_dos_argv, %edx
        calll   main
        mov     $0x4c, %ah              # AL holds main's status
        int     $0x21

.Lno_386:
        mov     $.Lno_386_text, %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4c01, %ax
        int     $0x21
.Lno_386_text:
        .ascii  "KORVANEL needs a 386 or later\r\n$"

        .text
        # INT 23h while Ctrl-C and Ctrl-Break are held: noted, and the interrupted call goes on.
        .globl  korvanel_dos_on_interruption
korvanel_dos_on_interruption:
        movb    $1, %cs:korvanel_dos_interrupted
        iret

        # INT 24h: a hardware error never asks the operator; the call that met it fails. DOS 3.0
        # and later take Fail (AL = 3) where AH says it is allowed. Elsewhere, and on DOS 2.x,
        # which has no Fail, the handler returns straight to the program's interrupted INT 21h
        # with the carry set and the error in AX, as DOS allows: never Ignore, which would let a
        # failed write pass as done, nor Retry, which a missing disk would repeat for ever. DOS
        # is whole again after the next call above 0Ch, which the program's next call is.
        .globl  korvanel_dos_on_critical_error
korvanel_dos_on_critical_error:
        mov     %di, %cs:korvanel_dos_critical_code
        movb    $1, %cs:korvanel_dos_critical_code + 1  # met; DI's own high byte means nothing
        cmpb    $0, %cs:korvanel_dos_fail_allowed
        je      .Lreturn_to_program
        test    $0x08, %ah
        jz      .Lreturn_to_program
        mov     $3, %al
        iret
.Lreturn_to_program:
        add     $6, %sp                 # DOS's own return to its INT 24h call
        pop     %ax
        pop     %bx
        pop     %cx
        pop     %dx
        pop     %si
        pop     %di
        pop     %bp
        pop     %ds
        pop     %es
        push    %bp
        mov     %sp, %bp
        orw     $1, 6(%bp)              # the carry of the program's INT 21h
        pop     %bp
        movzbw  %cs:korvanel_dos_critical_code, %ax
        # the critical error's code as INT 21h reports it
        add     $KORVANEL_DOS_CRITICAL_BASE, %ax
        iret

        .bss
        .globl  korvanel_dos_interrupted, korvanel_dos_fail_allowed, korvanel_dos_critical_code
korvanel_dos_interrupted:
        .byte   0
korvanel_dos_fail_allowed:
        .byte   0
korvanel_dos_critical_code:
        .word   0

        # No stack of its own to mark: the flat image has no segments.
        .section .note.GNU-stack, "", @progbits
