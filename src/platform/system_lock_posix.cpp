#include "platform/system_lock.h"

SystemLock::~SystemLock() { pthread_mutex_destroy(&mutex_); }

// A default mutex that this object made fails only when misused.
void SystemLock::lock() noexcept { pthread_mutex_lock(&mutex_); }

bool SystemLock::try_lock() noexcept { return pthread_mutex_trylock(&mutex_) == 0; }

void SystemLock::unlock() noexcept { pthread_mutex_unlock(&mutex_); }
