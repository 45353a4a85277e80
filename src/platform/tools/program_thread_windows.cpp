#include "platform/program_thread.h"

#include <cerrno>
#include <memory>
#include <process.h>
#include <system_error>
#include <windows.h>

namespace {

unsigned __stdcall RunBody(void* raw) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return 0;
}

bool AwaitEnd(std::uintptr_t handle, DWORD timeout_ms) {
  const HANDLE thread = reinterpret_cast<HANDLE>(handle);
  if (WaitForSingleObject(thread, timeout_ms) != WAIT_OBJECT_0) return false;
  CloseHandle(thread);
  return true;
}

}  // namespace

// The C runtime's own start, since the thread runs C runtime code.
ProgramThread::ProgramThread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  const std::uintptr_t thread = _beginthreadex(nullptr, 0, RunBody, owned.get(), 0, nullptr);
  if (thread == 0) throw std::system_error(errno, std::generic_category(), "_beginthreadex");
  owned.release();
  handle_ = thread;
  running_ = true;
}

void ProgramThread::Join() noexcept {
  if (running_ && AwaitEnd(handle_, INFINITE)) running_ = false;
}

bool ProgramThread::JoinWithin(int timeout_ms) noexcept {
  if (running_ && AwaitEnd(handle_, static_cast<DWORD>(timeout_ms))) running_ = false;
  return !running_;
}
