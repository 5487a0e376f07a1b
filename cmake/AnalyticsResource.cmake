# The analytics service's settings resource (AnalyticsService-Info.plist).
#
# zarn_write_analytics_resource(<template> <output> <endpoint> <api key>)
# writes <output> from <template> with the two values escaped for XML, or
# removes <output> when <endpoint> is empty, so a build tree never keeps the
# resource of an earlier configuration.
#
# The same as a script, for tools and tests:
#   cmake -DTEMPLATE=... -DOUTPUT=... -DENDPOINT=... -DAPI_KEY=... -P cmake/AnalyticsResource.cmake

function(zarn_xml_escape out_var text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  string(REPLACE "'" "&apos;" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(zarn_write_analytics_resource template output endpoint api_key)
  if(endpoint STREQUAL "")
    file(REMOVE "${output}")
    return()
  endif()
  zarn_xml_escape(ANALYTICS_ENDPOINT_XML "${endpoint}")
  zarn_xml_escape(ANALYTICS_API_KEY_XML "${api_key}")
  configure_file("${template}" "${output}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED TEMPLATE OR NOT DEFINED OUTPUT)
    message(FATAL_ERROR "AnalyticsResource.cmake: set TEMPLATE and OUTPUT (and ENDPOINT, API_KEY)")
  endif()
  zarn_write_analytics_resource("${TEMPLATE}" "${OUTPUT}" "${ENDPOINT}" "${API_KEY}")
endif()
