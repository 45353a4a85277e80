#include "platform/process_usage.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

int OpenHandleCount() {
  const std::filesystem::directory_iterator entries("/proc/self/fd");
  // Less the descriptor that the listing itself holds open.
  return static_cast<int>(std::distance(begin(entries), end(entries))) - 1;
}

int SocketStartsHeld() { return -1; }

std::int64_t OtherThreadsContextSwitches() {
  const std::string own = std::to_string(gettid());
  std::int64_t switches = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    // The entries are named by thread id, so the calling thread is left out by name.
    if (task.path().filename() == own) continue;
    std::ifstream status(task.path() / "status");
    std::string field;
    // Reading word by word steps over the other fields; a thread whose file can no longer be
    // opened adds nothing.
    while (status >> field) {
      std::int64_t count = 0;
      if (field == "voluntary_ctxt_switches:" || field == "nonvoluntary_ctxt_switches:") {
        status >> count;
        switches += count;
      }
    }
  }
  return switches;
}

std::int64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    if (field == "VmRSS:") {
      std::int64_t kilobytes = 0;
      status >> kilobytes;
      // The kernel gives the figure in kB: 2048 becomes 2097152 bytes.
      return kilobytes * 1024;
    }
  }
  return -1;
}
