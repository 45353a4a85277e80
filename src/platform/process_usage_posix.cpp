/*
 * Both figures are read from Linux's proc file system at the moment of the call, so the program
 * keeps no count of its own.
 */
#include "platform/process_usage.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

int OpenHandleCount() {
  const std::filesystem::directory_iterator entries("/proc/self/fd");
  // Less the descriptor that the listing itself holds open.
  return static_cast<int>(std::distance(begin(entries), end(entries))) - 1;
}

std::int64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    if (field == "VmRSS:") {
      std::int64_t kilobytes = 0;
      status >> kilobytes;
      // The kernel writes this figure in units of 1024 bytes: 2048 kB becomes 2097152.
      return kilobytes * 1024;
    }
  }
  return -1;
}
