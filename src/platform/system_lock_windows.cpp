#include "platform/system_lock.h"

#include <windows.h>

static_assert(sizeof(SRWLOCK) == sizeof(void*) && alignof(SRWLOCK) == alignof(void*));

// An SRW lock holds nothing of the system's.
SystemLock::~SystemLock() = default;

void SystemLock::lock() noexcept { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srw_lock_)); }

void SystemLock::unlock() noexcept { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srw_lock_)); }
