#pragma once

// The system's own heap calls, beneath process_heap.h's count: the one part that differs.

#include <cstdint>

// Zeroed bytes, or null.
void* AllocateFromSystemHeap(std::int32_t bytes);

void ReleaseToSystemHeap(void* buffer);
