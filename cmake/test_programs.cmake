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
