# GoogleTest, found once for every test program: the system's natively; for MinGW built from the
# sources Debian ships, with the cross compiler. Included before our warning options: its sources
# are not ours to hold to them.
if(CMAKE_CROSSCOMPILING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)  # GTest::gtest
else()
  find_package(GTest REQUIRED)
endif()
