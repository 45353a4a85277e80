# The Windows download, CorvaneLink-<version>-win64.zip, made by CPack (scripts/package): the
# library, the command-line client, the Python client as clients/python holds it when packaging,
# and the install text.

# VERSION is read by project(); a new value must reach the build without a manual reconfigure.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/VERSION)

if(NOT WIN32)
  return()
endif()

configure_file(${PROJECT_SOURCE_DIR}/packaging/INSTALL.txt.in ${CMAKE_BINARY_DIR}/INSTALL.txt @ONLY)

# Files, not targets: a target install would also ship the library's import library.
install(FILES $<TARGET_FILE:CorvaneLink> ${CMAKE_BINARY_DIR}/INSTALL.txt DESTINATION .)
install(PROGRAMS $<TARGET_FILE:corvane> DESTINATION .)
# Read at packaging time, so the zip has the Python client as it stands then.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/clients/python/ DESTINATION python
  PATTERN tests EXCLUDE
  PATTERN test_*.py EXCLUDE
  PATTERN __pycache__ EXCLUDE
  PATTERN *.pyc EXCLUDE
  PATTERN .* EXCLUDE
  PATTERN build EXCLUDE
  PATTERN dist EXCLUDE
  PATTERN *.egg-info EXCLUDE)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME CorvaneLink)
set(CPACK_PACKAGE_VENDOR "Corvane Link")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME CorvaneLink-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

# Makes the zip from this build and checks what it holds; seconds, not minutes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME package_zip
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/package_test.py -v)
set_tests_properties(package_zip PROPERTIES ENVIRONMENT
  "CORVANE_CPACK=${CMAKE_CPACK_COMMAND};CORVANE_CPACK_CONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake;CORVANE_VERSION_FILE=${PROJECT_SOURCE_DIR}/VERSION;PYTHONDONTWRITEBYTECODE=1")
