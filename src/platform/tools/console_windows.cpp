#include <atomic>
#include <winsock2.h>
#include <windows.h>

#include "platform/console.h"
#include "platform/interrupt_wake.h"

namespace {

// Shells give a program ended by a signal 128 + its number; Windows' events have none, so they
// take their POSIX counterparts: an interrupt from the keyboard, or a request to end.
constexpr int kInterruptedStatus = 130;  // SIGINT
constexpr int kTerminatedStatus = 143;   // SIGTERM

constexpr long kNoEvent = -1;
std::atomic<long> first_event{kNoEvent};
// Set once, after the handler is in place: the handler's thread may read it meanwhile. One socket
// on Windows is both of the wake's ends.
std::atomic<SocketHandle> wake{kInvalidSocket};

void SignalWake() {
  const char byte = 1;
  const SocketHandle socket_handle = wake.load();
  if (socket_handle != kInvalidSocket) send(socket_handle, &byte, 1, 0);
}

// Runs on a thread of its own. Returning FALSE hands the event to the default handler, which
// ends the process; returning from a console's closing ends it too, so that thread waits there
// for the program to exit, which it does on its own within the system's few seconds.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  long none = kNoEvent;
  if (!first_event.compare_exchange_strong(none, static_cast<long>(event))) return FALSE;
  SignalWake();
  if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void WatchForInterrupt() {
  // The handler first, so that an event in the time the sockets take to start is seen; the wake
  // then catches up with it.
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  if (wake.load() == kInvalidSocket) {
    wake.store(MakeInterruptWake().raised);
    if (InterruptRequested()) SignalWake();
  }
}

bool InterruptRequested() { return first_event.load() != kNoEvent; }

Interruption InterruptionSeen() {
  switch (first_event.load()) {
    case CTRL_C_EVENT: return {kInterruptedStatus, "Ctrl-C"};
    case CTRL_BREAK_EVENT: return {kInterruptedStatus, "Ctrl-Break"};
    case CTRL_CLOSE_EVENT: return {kTerminatedStatus, "the console's closing"};
    default: return {};
  }
}

SocketHandle InterruptWake() { return wake.load(); }

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
