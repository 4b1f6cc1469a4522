# The real-mode DOS build: both players as small-model .EXE files from the
# same portable sources as the hosted build, with platform/dos/ behind them,
# and the DOS drivers and test helpers when their lists are there.
# Configured by scripts/build-dos into build-dos/.
enable_language(ASM_NASM)
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Wall> $<$<COMPILE_LANGUAGE:C,CXX>:-Wextra>)
# A measuring build, never a release: the start-up paints the stack and
# every end prints "Stack used: N bytes", the high-water mark
# (bench/dos_stack_use.py).
option(KOR_DOS_STACK_PROBE "programs print their stack's high-water mark at the end" OFF)
if(KOR_DOS_STACK_PROBE)
  add_compile_definitions(KOR_STACK_PROBE)  # for nasm too
endif()
include_directories(${CMAKE_SOURCE_DIR})
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# kor_dos_sources(<variable> <folder>...): the .cpp files of the folders,
# without main.cpp.
function(kor_dos_sources variable)
  set(found)
  foreach(folder ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    list(APPEND found ${sources})
  endforeach()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# The link writes ELF, then objcopy the file image (header, code, data):
# ld's --gc-sections drops the functions nothing calls only when it writes
# ELF itself, not the flat binary that dos_exe.ld names.
set(CMAKE_CXX_LINK_EXECUTABLE
    "ld -m elf_i386 -nostdlib --no-check-sections --gc-sections -z noexecstack --no-warn-rwx-segments <LINK_FLAGS> -T ${KOR_DOS_LINKER_SCRIPT} --oformat elf32-i386 -Map <TARGET>.map -o <TARGET>.elf <OBJECTS> --start-group <LINK_LIBRARIES> --end-group"
    "objcopy -O binary <TARGET>.elf <TARGET>")

# kor_dos_program(<target> <NAME> <link-flags> <sources or libraries>...):
# NAME.EXE at the top of the build directory, with the start-up code and
# the DOS platform.
function(kor_dos_program target name link_flags)
  set(sources)
  set(libraries)
  foreach(item ${ARGN})
    if(TARGET ${item})
      list(APPEND libraries ${item})
    else()
      list(APPEND sources ${item})
    endif()
  endforeach()
  add_executable(${target} ${CMAKE_SOURCE_DIR}/platform/dos/crt0.asm ${sources})
  target_link_libraries(${target} PRIVATE ${libraries} kor_dos_platform)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} SUFFIX .EXE LINK_FLAGS "${link_flags}"
                                             LINK_DEPENDS ${KOR_DOS_LINKER_SCRIPT})
endfunction()

kor_dos_sources(KOR_DOS_PLATFORM_SOURCES platform/dos)
file(GLOB KOR_DOS_PLATFORM_ASM CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/dos/*.asm)
list(FILTER KOR_DOS_PLATFORM_ASM EXCLUDE REGEX "/crt0\\.asm$")
add_library(kor_dos_platform STATIC ${KOR_DOS_PLATFORM_SOURCES} ${KOR_DOS_PLATFORM_ASM})
# memcpy and friends must stay loops, not calls to themselves.
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/dos/freestanding_runtime.cpp PROPERTIES COMPILE_OPTIONS -fno-builtin)


# The portable libraries, from the one list of their sources.
set(KOR_ROOT ${CMAKE_SOURCE_DIR})
include(cmake/portable_sources.cmake)
add_library(kor_dos_formats STATIC ${KOR_FORMATS_SOURCES})
add_library(kor_dos_core STATIC ${KOR_CORE_SOURCES})
add_library(kor_dos_vocplay STATIC ${KOR_VOCPLAY_SOURCES})
add_library(kor_dos_cmfplay STATIC ${KOR_CMFPLAY_SOURCES})

# The memory of a player, as the hosted build's arena models it: a 16 KB
# stack in DGROUP and a far heap of 65,552 bytes (4,097 paragraphs) for
# the two stream buffers, so that the driver block's memory check sees the
# rest of conventional memory.
set(KOR_DOS_PLAYER_LINK_FLAGS "--defsym=__stack_size=0x4000 --defsym=__heap_size=0 --defsym=__far_heap_paras=4097")
# KORCPLAY takes only what a tune needs: no far heap (the tune gets a DOS
# block of its own) and a 3.5 KB stack. Its deepest path is the start-up's
# path expansion: 1,736 bytes used in DOSBox (every page case, with the
# interrupts that ran on it), at most 2,044 by the call graph with nothing
# recursive, so whatever the input, more than 1.5 KB stay for the interrupt
# handlers of other programs that run on it.
set(KOR_DOS_CMF_PLAYER_LINK_FLAGS "--defsym=__stack_size=0xE00 --defsym=__heap_size=0 --defsym=__far_heap_paras=0")
kor_dos_program(korcplay_dos KORCPLAY "${KOR_DOS_CMF_PLAYER_LINK_FLAGS}" ${CMAKE_SOURCE_DIR}/cmfplay/main.cpp
                kor_dos_cmfplay kor_dos_formats kor_dos_core)
kor_dos_program(korvplay_dos KORVPLAY "${KOR_DOS_PLAYER_LINK_FLAGS}" ${CMAKE_SOURCE_DIR}/vocplay/main.cpp
                kor_dos_vocplay kor_dos_formats kor_dos_core)
# The configuration tool: no far heap, a small stack.
add_library(kor_dos_korvcfg STATIC ${KOR_KORVCFG_SOURCES})
kor_dos_program(korvcfg_dos KORVCFG "--defsym=__stack_size=0x2000 --defsym=__heap_size=0 --defsym=__far_heap_paras=0"
                ${CMAKE_SOURCE_DIR}/korvcfg/main.cpp kor_dos_korvcfg kor_dos_core)
# The release's installer, over the configuration tool's safe replace.
add_library(kor_dos_install STATIC ${KOR_INSTALL_SOURCES})
kor_dos_program(install_dos INSTALL "--defsym=__stack_size=0x2000 --defsym=__heap_size=0 --defsym=__far_heap_paras=0"
                ${CMAKE_SOURCE_DIR}/install/main.cpp kor_dos_install kor_dos_korvcfg kor_dos_core)

# KORVCONV.EXE, the converter, from its portable conversion core: buffers
# of a few KB in DGROUP, no far heap.
add_library(kor_dos_vocconv STATIC ${KOR_VOCCONV_PAGE_SOURCES} ${KOR_VOC_WALKER_SOURCES})
kor_dos_program(korvconv_dos KORVCONV "--defsym=__stack_size=0x2000 --defsym=__heap_size=0 --defsym=__far_heap_paras=0"
                ${CMAKE_SOURCE_DIR}/vocconv/dos_main.cpp kor_dos_vocconv kor_dos_formats)

# kor_nasm_defines(<include> <export source> <what it is made from>
#                  [headers...]): the nasm include <include> in the current
# binary folder, the "%define name value" lines of the compiler's assembly
# of <export source> (cmake/nasm_defines.cmake), made again when the source
# or a header it exports from changes. How a driver's assembly takes a
# layout or an interface from the C++ headers that define it.
function(kor_nasm_defines include source made_from)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
  get_filename_component(stem ${source} NAME_WE)
  set(assembly ${CMAKE_CURRENT_BINARY_DIR}/${stem}.s)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${include}
    COMMAND ${CMAKE_CXX_COMPILER} ${flags} -std=c++20 -I${CMAKE_SOURCE_DIR} -S -o ${assembly} ${source}
    COMMAND ${CMAKE_COMMAND} -DASSEMBLY=${assembly} -DINCLUDE=${CMAKE_CURRENT_BINARY_DIR}/${include}
            -DSOURCE=${made_from} -P ${CMAKE_SOURCE_DIR}/cmake/nasm_defines.cmake
    DEPENDS ${source} ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/nasm_defines.cmake
    COMMENT "${include}"
    VERBATIM)
endfunction()

# Our DOS drivers, and the programs the DOSBox tests run besides the players.
foreach(folder drivers/dos/voice drivers/dos/fm tests/dos/programs)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
    add_subdirectory(${folder})
  endif()
endforeach()
