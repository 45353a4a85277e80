#include "platform/server_io.h"

#include <new>
#include <utility>
#include <windows.h>

#include "platform/completion_io.h"
#include "platform/winsock_completion_calls.h"

namespace {

HANDLE Event(WakeSignal signal) { return reinterpret_cast<HANDLE>(signal); }

}  // namespace

bool CreateWakeSignal(WakeSignal& signal) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return false;
  signal = reinterpret_cast<WakeSignal>(event);
  return true;
}

void RaiseWakeSignal(WakeSignal signal) { SetEvent(Event(signal)); }

void ClearWakeSignal(WakeSignal signal) { ResetEvent(Event(signal)); }

void CloseWakeSignal(WakeSignal signal) { CloseHandle(Event(signal)); }

bool WaitForWakeSignal(WakeSignal signal, int timeout_ms) {
  return WaitForSingleObject(Event(signal), static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
}

std::unique_ptr<ListenerIo> WatchListener(Socket listener, ServerSignals signals, const KeepAlive& keep_alive) {
  auto* watched = new (std::nothrow) CompletionListener(WinsockCompletionCalls(), listener.get(), signals, keep_alive);
  // Made, the listener owns the socket and closes it when it goes.
  if (watched != nullptr) listener.Release();
  return std::unique_ptr<ListenerIo>(watched);
}
