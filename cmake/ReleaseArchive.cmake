# The release archive: zarn-<version>-linux-x86_64.tar.xz, holding exactly what
# `cmake --install` installs under one folder of the same name. Made by the
# target zarn-release-archive (not part of `all`) into <build>/release/.
set(ZARN_RELEASE_NAME "zarn-${PROJECT_VERSION}-linux-x86_64")
set(ZARN_RELEASE_ARCHIVE "${CMAKE_BINARY_DIR}/release/${ZARN_RELEASE_NAME}.tar.xz")

set(CPACK_GENERATOR TXZ)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME zarn)
set(CPACK_PACKAGE_VENDOR "Tavelorn")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "${ZARN_RELEASE_NAME}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/release")
set(CPACK_STRIP_FILES TRUE)
# xz on every core: the archive is made in seconds, not a minute.
set(CPACK_THREADS 0)
# Not part of a `make package` of `all`: the archive has its own target.
set(CPACK_OUTPUT_CONFIG_FILE "${CMAKE_BINARY_DIR}/CPackConfig.cmake")
include(CPack)

# Depends on what the install rules take from the build; cpack runs them.
add_custom_target(zarn-release-archive
  COMMAND ${CMAKE_CPACK_COMMAND} --config "${CMAKE_BINARY_DIR}/CPackConfig.cmake"
  COMMAND ${CMAKE_COMMAND} -E echo "${ZARN_RELEASE_ARCHIVE}"
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
  BYPRODUCTS "${ZARN_RELEASE_ARCHIVE}"
  COMMENT "Making the release archive ${ZARN_RELEASE_NAME}.tar.xz"
  VERBATIM USES_TERMINAL)
add_dependencies(zarn-release-archive zarn)
