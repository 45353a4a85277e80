#include "platform/program_thread.h"

#include <memory>
#include <pthread.h>
#include <system_error>

#include "platform/native_thread.h"

namespace {

void* RunBody(void* raw) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

}  // namespace

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

ProgramThread::ProgramThread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  const int error = pthread_create(&thread, nullptr, RunBody, owned.get());
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
  owned.release();
  handle_ = static_cast<std::uintptr_t>(thread);
  running_ = true;
}

void ProgramThread::Join() noexcept {
  if (!running_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  running_ = false;
}

bool ProgramThread::JoinWithin(int timeout_ms) noexcept {
  if (!running_) return true;
  if (!JoinNativeThread(handle_, 0, timeout_ms)) return false;
  running_ = false;
  return true;
}
