#include "platform/program_thread.h"

#include <ctime>
#include <memory>
#include <pthread.h>
#include <system_error>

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

// pthread_timedjoin_np takes a deadline on the wall clock, and is the timed join that the
// sanitizers know.
bool ProgramThread::JoinWithin(int timeout_ms) noexcept {
  if (!running_) return true;
  timespec deadline{};
  if (clock_gettime(CLOCK_REALTIME, &deadline) != 0) return false;
  deadline.tv_sec += timeout_ms / 1000;
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1'000'000;
  if (deadline.tv_nsec >= 1'000'000'000) {
    ++deadline.tv_sec;
    deadline.tv_nsec -= 1'000'000'000;
  }
  if (pthread_timedjoin_np(static_cast<pthread_t>(handle_), nullptr, &deadline) != 0) return false;
  running_ = false;
  return true;
}
