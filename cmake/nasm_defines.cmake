# cmake -DASSEMBLY=<the compiler's assembly of an export file>
#       -DINCLUDE=<the nasm include> -DSOURCE=<what it is made from>
#       -P nasm_defines.cmake
# Keeps the "%define name value" lines of the assembly as the nasm include;
# fails when there are none, so a change of compiler output cannot leave an
# image with an empty include. The include is written whole or not at all.
file(STRINGS ${ASSEMBLY} lines REGEX "%define k[A-Za-z0-9]+ -?[0-9]+")
set(text "; Made by the build from ${SOURCE}: do not edit.\n")
set(count 0)
foreach(line ${lines})
  string(REGEX MATCH "%define k[A-Za-z0-9]+ -?[0-9]+" define "${line}")
  string(APPEND text "${define}\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no constants in ${ASSEMBLY}")
endif()
file(WRITE ${INCLUDE}.part "${text}")
file(RENAME ${INCLUDE}.part ${INCLUDE})
