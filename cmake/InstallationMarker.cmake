# The file that makes an installation recognisable to the updater:
# share/zarn/installation names the version and lists every file the
# installation holds (relative to its prefix), so the updater replaces a
# folder only when it holds nothing else, and installs a release archive only
# when the version inside it is the one offered. Included last: the list is
# what was installed before it.
install(CODE "set(zarn_version [[${PROJECT_VERSION}]])")
install(CODE [[
  set(zarn_marker "share/zarn/installation")
  set(zarn_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(zarn_lines "zarn-installation 1\nversion ${zarn_version}\n${zarn_marker}\n")
  foreach(zarn_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    # The list names files without DESTDIR; some generators give it with.
    file(RELATIVE_PATH zarn_relative "${CMAKE_INSTALL_PREFIX}" "${zarn_file}")
    if(zarn_relative MATCHES "^\\.\\./")
      file(RELATIVE_PATH zarn_relative "${zarn_prefix}" "${zarn_file}")
    endif()
    if(NOT zarn_relative STREQUAL zarn_marker)
      string(APPEND zarn_lines "${zarn_relative}\n")
    endif()
  endforeach()
  # Written by the desktop entry's rule when the desktop's tool is there.
  if(EXISTS "${zarn_prefix}/share/applications/mimeinfo.cache")
    string(APPEND zarn_lines "share/applications/mimeinfo.cache\n")
  endif()
  message(STATUS "Installing: ${zarn_prefix}/${zarn_marker}")
  file(WRITE "${zarn_prefix}/${zarn_marker}" "${zarn_lines}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/${zarn_marker}")
]])
