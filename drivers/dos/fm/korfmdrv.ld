/* KORFMDRV.COM: a tiny-model .COM image, loaded at offset 100h of its PSP
   with CS = DS = ES = SS. What stays resident comes first: the assembler
   head (jump, signatures, fixed layout, the interrupt entries), then all
   C++ code and data with its zero-filled variables written out as zeros
   (so they lie inside the resident paragraphs), then the driver's stack.
   resident_end_offset marks the end; the installer follows it (with the
   C++ that runs only at install, in .transient.* sections) and is given
   back to DOS when the driver stays resident. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(start)
SECTIONS
{
  . = 0x100;
  .com : {
    KEEP(*(.head))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    *(.resident_stack)
    resident_end_offset = .;
    KEEP(*(.transient))
    *(.transient.*)
  }
  /* Nothing runs the constructors of a .COM: every object must be
     initialised by the image itself. */
  .constructors : { *(.init_array*) *(.ctors*) }
  ASSERT(SIZEOF(.constructors) == 0, "KORFMDRV: an object needs a constructor at start-up")
  ASSERT(resident_end_offset <= 0xF000, "KORFMDRV: the resident part outgrew its segment")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.dtors*) *(.fini_array*) }
}
