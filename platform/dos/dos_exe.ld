/* Links our 16-bit objects into a small-model DOS .EXE.
 *
 * File:   32-byte MZ header, the code, then DGROUP's initialised part.
 * Memory: CS:0000 the code (at most 64 KB; the start-up first); DGROUP
 *         (DS = SS = ES) with 16 zero bytes at offset 0 (no object has the
 *         address 0), .rodata, .init_array, .data, .bss, the near heap and
 *         the stack, at most 64 KB in all; then the far heap, whole
 *         paragraphs outside DGROUP, reached through far addresses.
 * No relocations: the header gives SS = DGROUP, the start-up copies it.
 * minalloc = maxalloc = what follows the file's image, so DOS refuses to
 * start the program when that much is not free, and keeps the rest.
 * Sizes: --defsym=__heap_size=N, __stack_size=N, __far_heap_paras=N before
 * -T on the command line.
 */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

__stack_size = DEFINED(__stack_size) ? __stack_size : 0x4000;
__heap_size = DEFINED(__heap_size) ? __heap_size : 0;
__far_heap_paras = DEFINED(__far_heap_paras) ? __far_heap_paras : 0;

SECTIONS
{
  .mzhdr 0 : AT(0)
  {
    SHORT(0x5A4D)                         /* "MZ" */
    SHORT(__file_size % 512)              /* bytes in the last page */
    SHORT((__file_size + 511) / 512)      /* 512-byte pages */
    SHORT(0)                              /* relocations */
    SHORT(2)                              /* header paragraphs */
    SHORT(__extra_paras)                  /* minalloc */
    SHORT(__extra_paras)                  /* maxalloc */
    SHORT(__text_paras)                   /* SS, from the load segment */
    SHORT(__stack_top)                    /* SP */
    SHORT(0)                              /* checksum */
    SHORT(_start)                         /* IP */
    SHORT(0)                              /* CS, from the load segment */
    SHORT(0x1C)                           /* relocation table */
    SHORT(0)                              /* overlay */
    LONG(0)
  }

  .text 0 : AT(32)
  {
    *(.startup)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __text_size = SIZEOF(.text);
  __text_paras = __text_size / 16;

  .data 0 : AT(32 + __text_size)
  {
    LONG(0) LONG(0) LONG(0) LONG(0)
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }
  __data_size = SIZEOF(.data);

  .bss __data_size (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
    __heap_start = .;
    . += __heap_size;
    __heap_end = .;
    . += __stack_size;
    . = ALIGN(16);
    __stack_top = .;
  }

  __file_size = 32 + __text_size + __data_size;
  __dgroup_paras = __stack_top / 16;
  __extra_paras = __dgroup_paras - __data_size / 16 + __far_heap_paras;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) *(.debug*) }
}
ASSERT(__text_size <= 0x10000, "code over 64 KB")
ASSERT(__stack_top <= 0xFFF0, "DGROUP (data, bss, heap, stack) over 64 KB")
