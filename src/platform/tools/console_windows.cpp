#include "platform/console.h"

#include <atomic>
#include <windows.h>

namespace {

std::atomic<int> interrupts{0};

// Runs on a thread of its own. Returning FALSE hands the event to the default handler, which
// ends the process.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  return interrupts.fetch_add(1) == 0 ? TRUE : FALSE;
}

}  // namespace

void WatchForInterrupt() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool InterruptRequested() { return interrupts.load() > 0; }

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
