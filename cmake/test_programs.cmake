# Helpers for the programs that test and measure the library.

# A GoogleTest program with the shared test support, run by ctest under its own name.
function(corvane_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE corvane_test_support GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
endfunction()

# Tells a program where the built library is, as CORVANE_LIBRARY_PATH: under Wine it is found
# beside the program, natively by its full path.
function(corvane_library_path target)
  add_dependencies(${target} CorvaneLink)
  if(WIN32)
    target_compile_definitions(${target} PRIVATE CORVANE_LIBRARY_PATH="$<TARGET_FILE_NAME:CorvaneLink>")
  else()
    target_compile_definitions(${target} PRIVATE CORVANE_LIBRARY_PATH="$<TARGET_FILE:CorvaneLink>")
  endif()
endfunction()

# The port base of this build's tests when CORVANE_TEST_PORT_BASE is not in the environment: each
# configure preset names one of its own, so that two build folders' suites can run at the same
# moment, and a base from the environment still wins (a second worktree's, say).
set(CORVANE_TEST_PORT_DEFAULT_BASE 20000 CACHE STRING "Port base of the tests when CORVANE_TEST_PORT_BASE is unset")

# What the Python tests that run the programs are given: the programs (under Wine in the Windows
# build), the version, the default port base, and on the module path the Python package and the system tests' harness.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(corvane_program_test_environment
  CORVANE_HOST=$<TARGET_FILE:corvane-host>
  CORVANE_CLIENT=$<TARGET_FILE:corvane>
  CORVANE_LAUNCHER=$<$<BOOL:${CMAKE_CROSSCOMPILING}>:${PROJECT_SOURCE_DIR}/cmake/wine-run>
  CORVANE_VERSION_FILE=${PROJECT_SOURCE_DIR}/VERSION
  CORVANE_TEST_PORT_DEFAULT_BASE=${CORVANE_TEST_PORT_DEFAULT_BASE}
  PYTHONPATH=${PROJECT_SOURCE_DIR}/clients/python:${PROJECT_SOURCE_DIR}/tests/system
  PYTHONDONTWRITEBYTECODE=1)
