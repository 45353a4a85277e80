#include "platform/process_heap.h"

#include <windows.h>

void* AllocateFromProcessHeap(std::int32_t bytes) {
  if (bytes <= 0) return nullptr;
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<SIZE_T>(bytes));
}

void ReleaseToProcessHeap(void* buffer) {
  if (buffer != nullptr) HeapFree(GetProcessHeap(), 0, buffer);
}
