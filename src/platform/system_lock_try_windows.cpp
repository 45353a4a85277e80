// try_lock in a file of its own: the tests try the lock and the library never does, so the
// library does not link it, nor import a call it never makes.

#include "platform/system_lock.h"

#include <windows.h>

bool SystemLock::try_lock() noexcept { return TryAcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srw_lock_)) != 0; }
