# A folder's target makes its headers reachable only to the targets that link it, under the
# folder's name ("protocol/status_text.h"): an include that crosses a folder rule does not
# compile. Each target gets two include roots of links in the build folder: a public one with
# the headers it names, and a private one with its whole folder, for its own sources.
#
#   corvane_expose(TARGET DIRECTORY [INCLUDE_AS NAME] [HEADERS header...])
#
# DIRECTORY is the folder, relative to the calling CMakeLists.txt; its last name is the one the
# includes use, unless INCLUDE_AS names another: a folder within platform/ keeps "platform/...".
# An INTERFACE library gets the public root alone: headers that several folders' sources share.
function(corvane_expose target directory)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "INCLUDE_AS" "HEADERS")
  get_filename_component(folder_path ${directory} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(folder ${folder_path} NAME)
  if(arg_INCLUDE_AS)
    set(folder ${arg_INCLUDE_AS})
  endif()
  set(public_root ${CMAKE_BINARY_DIR}/folder_rules/${target}/public)
  set(own_root ${CMAKE_BINARY_DIR}/folder_rules/${target}/own)
  file(MAKE_DIRECTORY ${public_root}/${folder} ${own_root})
  foreach(header ${arg_HEADERS})
    file(CREATE_LINK ${folder_path}/${header} ${public_root}/${folder}/${header} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${public_root})
    return()
  endif()
  file(CREATE_LINK ${folder_path} ${own_root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${public_root} PRIVATE ${own_root})
endfunction()

# The folder rules hold only for includes named from an include root: one through ".." or one
# found beside the including file reaches any folder. check_includes.py refuses both, naming file
# and line, as a step of every build that runs again whenever a source changes.
#
#   corvane_check_includes(FOLDER...)
#
# FOLDERs are relative to the project's source folder.
function(corvane_check_includes)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(folders "")
  set(sources "")
  foreach(folder ${ARGN})
    list(APPEND folders ${PROJECT_SOURCE_DIR}/${folder})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h
                                              ${PROJECT_SOURCE_DIR}/${folder}/*.cc ${PROJECT_SOURCE_DIR}/${folder}/*.hpp
                                              ${PROJECT_SOURCE_DIR}/${folder}/*.inc)
    list(APPEND sources ${found})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/folder_rules/includes_checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_includes.py --stamp ${stamp} ${folders}
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/check_includes.py
    COMMENT "Checking that every include keeps the folder rules"
    VERBATIM)
  add_custom_target(corvane_include_rules ALL DEPENDS ${stamp})
endfunction()
