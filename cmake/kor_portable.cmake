# Portable libraries: the code that is also built as 16-bit freestanding
# DOS code. In the hosted build they are held to the same language rule
# (no exceptions, no RTTI) and, with KOR_WERROR, to warnings as errors. The
# 16-bit check itself is the separate configuration in cmake/portable-check.
function(kor_portable_library name)
  add_library(${name} STATIC ${ARGN})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  if(KOR_WERROR)
    target_compile_options(${name} PRIVATE -Werror)
  endif()
endfunction()
