#include "platform/process_heap.h"

#include <cstdlib>

void* AllocateFromProcessHeap(std::int32_t bytes) {
  if (bytes <= 0) return nullptr;
  return std::calloc(static_cast<std::size_t>(bytes), 1);
}

void ReleaseToProcessHeap(void* buffer) { std::free(buffer); }
