#pragma once

#include <cstdint>

// What the process holds, as Linux reports it under /proc/self; for the native build only.

// Open file descriptors (sockets included).
int OpenDescriptorCount();

// The resident set (VmRSS), in bytes.
std::int64_t ResidentBytes();
