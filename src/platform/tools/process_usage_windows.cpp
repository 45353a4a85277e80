#include "platform/process_usage.h"

#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

int OpenHandleCount() {
  DWORD count = 0;
  // A process always holds some handles: none means the count is not kept.
  if (!GetProcessHandleCount(GetCurrentProcess(), &count) || count == 0) return -1;
  return static_cast<int>(count);
}

// Windows tells the count to no one: each cleanup takes one start, until none is left.
int SocketStartsHeld() {
  int held = 0;
  while (WSACleanup() == 0) ++held;
  for (int made = 0; made < held; ++made) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return -1;
  }
  return held;
}

std::int64_t OtherThreadsContextSwitches() { return -1; }

std::int64_t ResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<std::int64_t>(counters.WorkingSetSize);
}
