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
