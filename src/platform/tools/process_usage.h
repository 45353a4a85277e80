#pragma once

#include <cstdint>

// What the process holds, for tests that check that nothing leaks.

// Open handles: file descriptors on POSIX, kernel handles on Windows; sockets included. -1 when
// the system does not count them (Wine reports none).
int OpenHandleCount();

// How many starts of Windows Sockets (WSAStartup without its WSACleanup) the process holds; -1
// where the system keeps no such count (POSIX). Only while the process has no socket open: it is
// read by ending every start, which closes what is open, and making them again.
int SocketStartsHeld();

// The resident set (the working set on Windows), in bytes; -1 when it cannot be read.
std::int64_t ResidentBytes();

// How often the process's threads other than the calling one have been switched out so far
// (voluntary and involuntary context switches): each wake-up of a sleeping thread counts one.
// -1 where the system does not count them for a process (Windows).
std::int64_t OtherThreadsContextSwitches();
