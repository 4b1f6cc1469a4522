# Toolchain for the real-mode DOS build: g++ emitting 16-bit code for a 386
# or later, freestanding (only GCC's own stdint.h, stddef.h and the like),
# no exceptions, RTTI, PIC or unwind tables. The portable libraries are
# compiled with exactly these flags in every build that checks them, so this
# file is the one place they are written.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

execute_process(COMMAND gcc -print-file-name=include
                OUTPUT_VARIABLE KOR_GCC_FREESTANDING_INCLUDE
                OUTPUT_STRIP_TRAILING_WHITESPACE)

set(KOR_DOS16_FLAGS
    "-m16 -march=i386 -Os -ffreestanding -fno-pie -fno-pic -fno-stack-protector \
-fno-asynchronous-unwind-tables -fno-unwind-tables -mpreferred-stack-boundary=2 \
-ffunction-sections -fdata-sections -fno-builtin \
-nostdinc -isystem ${KOR_GCC_FREESTANDING_INCLUDE}")
set(CMAKE_C_FLAGS_INIT "${KOR_DOS16_FLAGS} -std=gnu11")
set(CMAKE_CXX_FLAGS_INIT
    "${KOR_DOS16_FLAGS} -nostdinc++ -fno-exceptions -fno-rtti -fno-threadsafe-statics")

# nasm assembles the start-up, the interrupt entries and the drivers; its
# objects link with the compiler's.
set(CMAKE_ASM_NASM_OBJECT_FORMAT elf32)

# Programs are linked by ld alone, into a small-model MZ .EXE laid out by
# platform/dos/dos_exe.ld: no C library, unused sections dropped. A target
# gives its sizes (--defsym=__heap_size=..., __stack_size, __far_heap_paras)
# in LINK_FLAGS, which stand before the script as ld needs them to.
set(KOR_DOS_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../platform/dos/dos_exe.ld)
set(CMAKE_CXX_LINK_EXECUTABLE
    "ld -m elf_i386 -nostdlib --no-check-sections --gc-sections <LINK_FLAGS> -T ${KOR_DOS_LINKER_SCRIPT} -Map <TARGET>.map -o <TARGET> <OBJECTS> --start-group <LINK_LIBRARIES> --end-group")

# The project's lists read this to configure the DOS build.
set(KOR_DOS ON)
