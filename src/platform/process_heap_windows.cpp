/*
 * Serves the system heap from the process's default heap; both calls must name the same heap.
 */
#include <windows.h>

#include "platform/system_heap.h"

void* AllocateFromSystemHeap(std::int32_t bytes) {
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<SIZE_T>(bytes));
}

void ReleaseToSystemHeap(void* buffer) { HeapFree(GetProcessHeap(), 0, buffer); }
