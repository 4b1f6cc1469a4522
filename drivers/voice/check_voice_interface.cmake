# Checks that the DOS voice driver's nasm include carries exactly the
# constants of the interface header, the one definition of the driver's
# interface: each "kName = value," line of the header becomes the line
# "kName equ value" of the include, in the same order, and the
# identification string kId becomes "%define kId '...'". Fails the build
# and prints the include as it must read when the two differ.
#
#   cmake -DHEADER=<voice_driver_interface.h> -DINCLUDE=<interface.inc>
#         [-DSTAMP=<file written when they agree>] -P check_voice_interface.cmake
file(STRINGS ${HEADER} header_lines)
set(expected "")
foreach(line IN LISTS header_lines)
  if(line MATCHES "^ *(k[A-Za-z0-9]+) = (0x[0-9A-Fa-f]+|[0-9]+),")
    string(APPEND expected "${CMAKE_MATCH_1} equ ${CMAKE_MATCH_2}\n")
  elseif(line MATCHES "constexpr char (kId)\\[[^]]*\\] = \"([^\"]*)\";")
    string(APPEND expected "%define ${CMAKE_MATCH_1} '${CMAKE_MATCH_2}'\n")
  endif()
endforeach()
file(STRINGS ${INCLUDE} include_lines)
set(actual "")
foreach(line IN LISTS include_lines)
  if(NOT line MATCHES "^;" AND NOT line STREQUAL "")
    string(APPEND actual "${line}\n")
  endif()
endforeach()
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "${INCLUDE} differs from ${HEADER}; its lines must read:\n${expected}")
endif()
if(STAMP)
  file(WRITE ${STAMP} "${expected}")
endif()
