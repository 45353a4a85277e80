# GoogleTest, found once for every test program: the system's natively; for MinGW built from the
# sources Debian ships, with the cross compiler. Included before our warning options, its warnings
# not errors and its headers seen as the system's: its sources are not ours to hold to them.
if(CMAKE_CROSSCOMPILING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  block()
    set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)  # GTest::gtest
  endblock()
  # Its settings for the win32 threading model, for it and every test: its headers include their
  # settings by a quoted name, which -iquote folders answer before any other.
  target_compile_options(gtest PUBLIC -iquote ${PROJECT_SOURCE_DIR}/tests/support/googletest)
else()
  find_package(GTest REQUIRED)
endif()
