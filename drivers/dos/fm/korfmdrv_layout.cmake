# cmake -DASSEMBLY=<the compiler's assembly of korfmdrv_layout.cpp>
#       -DINCLUDE=<korfmdrv_layout.inc> -P korfmdrv_layout.cmake
# Keeps the "%define name value" lines of the assembly as the nasm include;
# fails when there are none, so a change of compiler output cannot leave
# korfmdrv.asm with an empty layout.
file(STRINGS ${ASSEMBLY} lines REGEX "%define k[A-Za-z0-9]+ -?[0-9]+")
set(text "; Made by the build from korfmdrv_layout.h: do not edit.\n")
set(count 0)
foreach(line ${lines})
  string(REGEX MATCH "%define k[A-Za-z0-9]+ -?[0-9]+" define "${line}")
  string(APPEND text "${define}\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no layout constants in ${ASSEMBLY}")
endif()
file(WRITE ${INCLUDE}.part "${text}")
file(RENAME ${INCLUDE}.part ${INCLUDE})
