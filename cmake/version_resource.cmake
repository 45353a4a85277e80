# A Windows version resource (product name, version from VERSION, description) for each file
# that ships, so that the file's Properties say which build it is.
if(NOT WIN32)
  return()
endif()
enable_language(RC)

function(corvane_version_resource target file_type description)
  set(resource_file_type ${file_type})
  set(resource_description ${description})
  get_target_property(resource_internal_name ${target} OUTPUT_NAME)
  if(NOT resource_internal_name)
    set(resource_internal_name ${target})
  endif()
  if(file_type STREQUAL "VFT_DLL")
    set(resource_file_name ${resource_internal_name}.dll)
  else()
    set(resource_file_name ${resource_internal_name}.exe)
  endif()
  set(resource ${CMAKE_BINARY_DIR}/version_resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_resource.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()

corvane_version_resource(CorvaneLink VFT_DLL "Corvane Link study: keeps a chart's replay on a backtest's candle")
corvane_version_resource(corvane VFT_APP "Corvane Link command-line client")
corvane_version_resource(corvane-host VFT_APP "Corvane Link stand-in host: runs the study without the platform")

foreach(target CorvaneLink corvane corvane-host)
  add_test(NAME version_resource_${target}
    COMMAND ${PROJECT_SOURCE_DIR}/tests/tools/check_version_resource $<TARGET_FILE:${target}>
            ${PROJECT_SOURCE_DIR}/VERSION)
endforeach()
