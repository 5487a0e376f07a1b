# A target that is given the path of one of our programs ($<TARGET_FILE:...>
# in its compile definitions) starts that program, so it must depend on it:
# otherwise building only that target leaves the program out, and its run
# fails without naming what is missing. Checked over every target below
# `directory` once everything is defined.
function(zarn_check_started_programs directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    if(NOT definitions)
      continue()
    endif()
    string(REGEX MATCHALL "\\$<TARGET_FILE:[^>]+>" paths "${definitions}")
    get_target_property(dependencies ${target} MANUALLY_ADDED_DEPENDENCIES)
    foreach(path IN LISTS paths)
      string(REGEX REPLACE "^\\$<TARGET_FILE:(.+)>$" "\\1" program "${path}")
      get_target_property(type ${program} TYPE)
      if(type STREQUAL "EXECUTABLE" AND NOT program IN_LIST dependencies)
        message(FATAL_ERROR "${target} starts ${program} but does not depend on it: "
                            "add_dependencies(${target} ${program})")
      endif()
    endforeach()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    zarn_check_started_programs(${subdirectory})
  endforeach()
endfunction()
