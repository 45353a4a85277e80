#pragma once

#include <cstdint>

// Buffers handed to the host come from the process's default heap, never from the library's own
// allocator: the host may outlive this library's runtime.

// Returns `bytes` zeroed bytes, or null when the request fails or `bytes` is not positive.
void* AllocateFromProcessHeap(std::int32_t bytes);

// Releases a buffer from AllocateFromProcessHeap; null is ignored.
void ReleaseToProcessHeap(void* buffer);

// The buffers of AllocateFromProcessHeap not yet released: what a test reads to see that a buffer
// the host was given has gone back, in every build and not only under a leak checker.
std::int64_t ProcessHeapBuffersHeld();
