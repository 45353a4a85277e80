# Cross-builds the library alone with MinGW-w64's win32 threading model: its C++ runtime takes
# its locks, once-only starts and thread-local data from Windows itself, where the posix model's
# links a POSIX-threads runtime (winpthreads) into the DLL, with calls such as SuspendThread and
# SetSystemTime and code of its own run on every thread of the host. GCC 12's win32 model has no
# std::thread, std::mutex nor condition variables: the library uses none, the tests do, so they
# are built with the posix model (mingw-w64-x86_64.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
