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
else()
  find_package(GTest REQUIRED)
endif()
