#include "platform/native_thread.h"

#include <atomic>
#include <new>
#include <process.h>
#include <windows.h>

namespace {

// Made by the starter and kept until both the thread and its starter are done with it: the
// second of the two to be done closes the thread's handle and frees it, so that neither waits for
// the other.
struct Launch {
  ThreadBody body;
  ServerThreadStart start;
  HMODULE module;          // the reference this thread holds on the library
  HANDLE thread = nullptr;  // set by the starter before it can be done with it
  std::atomic<bool> one_done{false};
};

void Done(Launch* launch) {
  if (!launch->one_done.exchange(true)) return;
  CloseHandle(launch->thread);
  delete launch;
}

Launch* LaunchOf(std::uintptr_t handle) { return reinterpret_cast<Launch*>(handle); }

unsigned __stdcall RunThread(void* raw) {
  auto* launch = static_cast<Launch*>(raw);
  const HMODULE module = launch->module;
  launch->body(launch->start);
  Done(launch);
  // Never returns: no code of the library runs after the reference is released. ExitThread in
  // place of _endthreadex is sound with the C runtime in a DLL (msvcrt.dll), which frees the
  // thread's data at its thread detach; only a static C runtime would leak it.
  FreeLibraryAndExitThread(module, 0);
}

}  // namespace

bool StartNativeThread(ThreadBody body, const ServerThreadStart& start, std::uintptr_t& handle, std::uint32_t& id) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&RunThread), &module)) {
    return false;
  }
  auto* launch = new (std::nothrow) Launch{body, start, module};
  if (launch == nullptr) {
    FreeLibrary(module);
    return false;
  }
  // The C runtime's own start, since the thread runs C runtime code.
  unsigned thread_id = 0;
  const auto thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunThread, launch, 0, &thread_id));
  if (thread == nullptr) {
    delete launch;
    FreeLibrary(module);
    return false;
  }
  launch->thread = thread;
  handle = reinterpret_cast<std::uintptr_t>(launch);
  id = thread_id;
  return true;
}

bool JoinNativeThread(std::uintptr_t handle, std::uint32_t id, int timeout_ms) {
  if (id == GetCurrentThreadId() || timeout_ms < 0) return false;
  Launch* launch = LaunchOf(handle);
  if (WaitForSingleObject(launch->thread, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) return false;
  Done(launch);
  return true;
}

void ReleaseNativeThread(std::uintptr_t handle) { Done(LaunchOf(handle)); }

void FinishNativeThread(std::uintptr_t handle) { Done(LaunchOf(handle)); }
