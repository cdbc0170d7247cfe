/* SPDX-License-Identifier: ISC */
/* A DOS .COM: one flat image that DOS loads at offset 100h of a segment it shares with the
   stack. The start-up code comes first: DOS jumps to the image's first byte. Linked as ELF, so
   that ld refuses undefined symbols (a binary output takes them silently as address 0), and
   then copied out flat. */
ENTRY(_start)
/* A program may set its own with --defsym. */
PROVIDE(size_limit = 16 * 1024);
SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : {
    __init_array_start = .;
    KEEP(*(.init_array .init_array.*))
    __init_array_end = .;
    *(.data .data.*)
  }
  /* Not in the file: DOS leaves memory as it was, so the start-up code clears it. */
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) __bss_end = .; }
  /* The stack grows down from the segment's end; 16 KB is KORVANEL.COM's own limit. */
  ASSERT(__bss_start - 0x100 <= size_limit, "over its size limit (KORVANEL.COM's: 16 KB)")
  ASSERT(__bss_end <= 0xC000, "too little of the 64 KB segment is left for the stack")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) }
}
