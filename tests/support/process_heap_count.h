#pragma once

#include <cstdint>

// The buffers of AllocateFromProcessHeap (platform/process_heap.h) not yet released: what a test
// reads to see that a buffer the host was given has gone back, in every build and not only under
// a leak checker. The platform's process heap keeps the count.
std::int64_t ProcessHeapBuffersHeld();
