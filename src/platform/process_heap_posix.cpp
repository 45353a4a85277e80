/*
 * Serves the system heap from calloc, which zeroes, and free.
 */
#include <cstdlib>

#include "platform/system_heap.h"

void* AllocateFromSystemHeap(std::int32_t bytes) { return std::calloc(static_cast<std::size_t>(bytes), 1); }

void ReleaseToSystemHeap(void* buffer) { std::free(buffer); }
