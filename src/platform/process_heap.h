#pragma once

#include <cstdint>

// Buffers handed to the host come from the process's default heap, never from the library's own
// allocator: the host may outlive this library's runtime.

// Returns `bytes` zeroed bytes, or null when the request fails or `bytes` is not positive.
void* AllocateFromProcessHeap(std::int32_t bytes);

// Releases a buffer from AllocateFromProcessHeap; null is ignored.
void ReleaseToProcessHeap(void* buffer);
