# Cross-builds the library, the programs and the tests with MinGW-w64's win32 threading model:
# its C++ runtime takes its locks, once-only starts and thread-local data from Windows itself,
# where the posix model's links a POSIX-threads runtime (winpthreads) in, with calls such as
# SuspendThread and SetSystemTime and code of its own run on every thread of the host. GCC 12's
# win32 model has no std::thread, std::mutex nor condition variables, and its steady_clock is the
# wall clock: the library, the programs and the tests take them from src/platform/ instead.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs run through Wine, in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
