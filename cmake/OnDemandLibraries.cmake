# Libraries that only some paths need are opened on first use
# (Platform/OnDemandLibrary.h) instead of being linked: the program asks for
# them by the name the loader knows, read here from the library itself.

# The SONAME of the library `name` (as for -l), found in the `hints` folders.
function(zarn_library_soname out name hints)
  find_library(ZARN_LIBRARY_${name} NAMES ${name} HINTS ${hints} NO_CACHE REQUIRED)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${ZARN_LIBRARY_${name}} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  string(REGEX MATCH "SONAME +([^ \n]+)" found "${dump}")
  if(NOT status EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "Cannot read the SONAME of ${ZARN_LIBRARY_${name}}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

zarn_library_soname(ZARN_SONAME_CMARK_GFM cmark-gfm "${CMARK_GFM_LIBRARY_DIRS}")
zarn_library_soname(ZARN_SONAME_CMARK_GFM_EXTENSIONS cmark-gfm-extensions "${CMARK_GFM_LIBRARY_DIRS}")

configure_file(${CMAKE_SOURCE_DIR}/cmake/OnDemandLibraryNames.h.in
               ${CMAKE_BINARY_DIR}/generated/Platform/OnDemandLibraryNames.h @ONLY)
