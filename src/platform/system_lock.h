#pragma once

// The system's own lock, with the operations std::lock_guard takes. On Windows an SRW lock: no
// thread library behind it, nothing to make or release, and it cannot fail; on POSIX a pthread
// mutex. Not recursive: the thread that holds it must not take it again.

#ifndef _WIN32
#include <pthread.h>
#endif

class SystemLock {
 public:
  SystemLock() = default;
  ~SystemLock();
  SystemLock(const SystemLock&) = delete;
  SystemLock& operator=(const SystemLock&) = delete;

  void lock() noexcept;
  bool try_lock() noexcept;
  void unlock() noexcept;

 private:
#ifdef _WIN32
  void* srw_lock_ = nullptr;  // an SRWLOCK, one pointer; all zero is unlocked
#else
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
#endif
};
