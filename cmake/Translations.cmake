# zarn_add_translations(<target> <zarn_<code>.ts files...>)
#
# Compiles Qt Linguist sources with lrelease into the target's resources as
# ":/i18n/zarn_<code>.qm", where MacLanguagePreference looks for translations.
# Without files it does nothing and needs no tools.
function(zarn_add_translations target)
  if(NOT ARGN)
    return()
  endif()
  find_program(ZARN_LRELEASE NAMES lrelease lrelease-qt6
               HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" /usr/lib/qt6/bin
               DOC "Qt Linguist's lrelease (Debian: qt6-l10n-tools)" REQUIRED)
  set(output_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_i18n)
  set(qm_files)
  foreach(ts IN LISTS ARGN)
    get_filename_component(ts ${ts} ABSOLUTE)
    get_filename_component(name ${ts} NAME_WE)
    set(qm ${output_dir}/${name}.qm)
    add_custom_command(OUTPUT ${qm}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
                       COMMAND ${ZARN_LRELEASE} -silent ${ts} -qm ${qm}
                       DEPENDS ${ts} VERBATIM)
    list(APPEND qm_files ${qm})
  endforeach()
  qt_add_resources(${target} ${target}_translations PREFIX /i18n BASE ${output_dir} FILES ${qm_files})
endfunction()
