/* SPDX-License-Identifier: ISC */
/* A DOS .COM: one flat image that DOS loads at offset 100h of a segment it shares with the
   stack. The start-up code comes first: DOS jumps to the image's first byte. Linked as ELF, so
   that ld refuses undefined symbols (a binary output takes them silently as address 0), and
   then copied out flat. */
ENTRY(_start)
SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { EXCLUDE_FILE(*:board_record_value.cpp.obj) *(.rodata .rodata.*) }
  .data : {
    __init_array_start = .;
    KEEP(*(.init_array .init_array.*))
    __init_array_end = .;
    *(.data .data.*)
  }
  /* The sign-off record ends the file: a .COM has no header to give its length, so a copy cut
     short anywhere loses the record, and KVBRAND and the program refuse it. Bytes alone, so
     unaligned: an alignment would cost padding before it. */
  .record . : SUBALIGN(1) { *:board_record_value.cpp.obj(.rodata .rodata.*) }
  /* Not in the file: DOS leaves memory as it was, so the start-up code clears it. */
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) __bss_end = .; }
  /* Not cleared either: what is always written before it is read. */
  .noinit (NOLOAD) : { *(.noinit) __memory_end = .; }
  /* The stack grows down from the segment's end; 16 KB is each program's own limit, KVBRAND's
     included, whose room for the program it brands counts on KORVANEL.COM's. */
  ASSERT(__bss_start - 0x100 <= 16 * 1024, "over 16 KB, each program's limit")
  ASSERT(__memory_end <= 0xC000, "too little of the 64 KB segment is left for the stack")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) }
}
