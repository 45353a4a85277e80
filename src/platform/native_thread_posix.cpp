#include "platform/native_thread.h"

#include <ctime>
#include <dlfcn.h>
#include <link.h>
#include <new>
#include <pthread.h>

namespace {

struct Launch {
  ThreadBody body;
  ServerThreadStart start;
  void* module;  // the reference this thread holds on the code it runs
};

using KeyDestructor = void (*)(void*);

// A thread cannot release the code it still runs in. The thread library runs a key's destructor
// after the thread's function has returned, from its own code, so dlclose itself is that
// destructor: the reference goes with the thread's very last act. One key per loaded copy.
bool ModuleKey(pthread_key_t& key) {
  static pthread_key_t module_key;
  // Through void (*)(): dlclose's int result is dropped, as the calling convention allows.
  static const bool made =
      pthread_key_create(&module_key, reinterpret_cast<KeyDestructor>(reinterpret_cast<void (*)()>(&dlclose))) == 0;
  key = module_key;
  return made;
}

void* RunThread(void* raw) {
  auto* launch = static_cast<Launch*>(raw);
  void* const module = launch->module;
  launch->body(launch->start);
  delete launch;
  pthread_key_t key;
  ModuleKey(key);
  pthread_setspecific(key, module);
  return nullptr;
}

// A reference on the shared object that holds this code, or on the program when it is linked in;
// null when none is had.
void* ReferenceOwnModule() {
  Dl_info info{};
  link_map* module = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&RunThread), &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
      module == nullptr) {
    return nullptr;
  }
  const bool in_program = module->l_name == nullptr || module->l_name[0] == '\0';
  return in_program ? dlopen(nullptr, RTLD_NOW) : dlopen(module->l_name, RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

bool StartNativeThread(ThreadBody body, const ServerThreadStart& start, std::uintptr_t& handle, std::uint32_t& id) {
  pthread_key_t key;
  if (!ModuleKey(key)) return false;
  void* const module = ReferenceOwnModule();
  if (module == nullptr) return false;
  auto* launch = new (std::nothrow) Launch{body, start, module};
  pthread_t thread;
  if (launch == nullptr || pthread_create(&thread, nullptr, RunThread, launch) != 0) {
    delete launch;
    dlclose(module);
    return false;
  }
  static std::uint32_t last_id = 0;  // host thread only
  handle = static_cast<std::uintptr_t>(thread);
  if (++last_id == 0) ++last_id;  // 0 means no thread
  id = last_id;
  return true;
}

bool JoinNativeThread(std::uintptr_t handle, std::uint32_t, int timeout_ms) {
  const auto thread = static_cast<pthread_t>(handle);
  if (pthread_equal(thread, pthread_self()) || timeout_ms < 0) return false;
  // pthread_timedjoin_np takes a deadline on the wall clock (a step of the clock moves it), and
  // is the timed join that the sanitizers know; pthread_clockjoin_np is not.
  timespec deadline{};
  if (clock_gettime(CLOCK_REALTIME, &deadline) != 0) return false;
  deadline.tv_sec += timeout_ms / 1000;
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1'000'000;
  if (deadline.tv_nsec >= 1'000'000'000) {
    ++deadline.tv_sec;
    deadline.tv_nsec -= 1'000'000'000;
  }
  return pthread_timedjoin_np(thread, nullptr, &deadline) == 0;
}

void ReleaseNativeThread(std::uintptr_t handle) { pthread_detach(static_cast<pthread_t>(handle)); }

void FinishNativeThread(std::uintptr_t handle) { pthread_join(static_cast<pthread_t>(handle), nullptr); }
