#include "platform/native_thread.h"

#include <atomic>
#include <new>
#include <pthread.h>

namespace {

struct ThreadStart {
  ThreadBody body;
  std::int32_t argument;
};

void* RunThread(void* raw) {
  auto* start = static_cast<ThreadStart*>(raw);
  start->body(start->argument);
  delete start;
  return nullptr;
}

std::atomic<std::uint32_t> last_thread_id{0};

}  // namespace

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

bool StartNativeThread(ThreadBody body, std::int32_t argument, std::uintptr_t& handle, std::uint32_t& id) {
  auto* start = new (std::nothrow) ThreadStart{body, argument};
  if (start == nullptr) return false;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RunThread, start) != 0) {
    delete start;
    return false;
  }
  handle = static_cast<std::uintptr_t>(thread);
  id = ++last_thread_id;
  return true;
}

bool JoinNativeThread(std::uintptr_t handle, std::uint32_t) {
  const auto thread = static_cast<pthread_t>(handle);
  if (pthread_equal(thread, pthread_self())) return false;
  return pthread_join(thread, nullptr) == 0;
}

void ReleaseNativeThread(std::uintptr_t handle) { pthread_detach(static_cast<pthread_t>(handle)); }
