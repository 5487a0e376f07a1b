# Settings of the build. Each one can be overridden at run time by the
# environment variable of the same name (see Platform/BuildSettings.h).
set(ZARN_BUILD_NUMBER "1" CACHE STRING "Build number of the application")
set(ZARN_TEAM_ID "ZARNTEAM00" CACHE STRING "Signing team identifier used in the keychain access group")

configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/BuildSettingsValues.h @ONLY)
