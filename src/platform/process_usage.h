#pragma once

#include <cstdint>

// What the process holds, for tests that check that nothing leaks.

// Open handles: file descriptors on POSIX, kernel handles on Windows; sockets included. -1 when
// the system does not count them (Wine reports none).
int OpenHandleCount();

// The resident set (the working set on Windows), in bytes; -1 when it cannot be read.
std::int64_t ResidentBytes();
