# Unity build of the libraries: a library's sources compile in batches, each
# batch one translation unit, so that the Qt, QCoro and standard headers they
# share are parsed once per batch instead of once per source.
# -DZARN_UNITY_BUILD=OFF compiles every source on its own again (it shows a
# source that misses an include another one of its batch brought in).
option(ZARN_UNITY_BUILD "Compile the libraries' sources in batches" ON)

# zarn_unity_build(<target> BATCH_SIZE <n> [ON_THEIR_OWN <sources...>])
# ON_THEIR_OWN: sources that include a C library whose macros clash with Qt's
# names or with other sources (GLib's, X11's, libsecret's); they compile alone.
function(zarn_unity_build target)
  cmake_parse_arguments(ARG "" "BATCH_SIZE" "ON_THEIR_OWN" ${ARGN})
  if(NOT ZARN_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH_SIZE})
  if(ARG_ON_THEIR_OWN)
    set_source_files_properties(${ARG_ON_THEIR_OWN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
