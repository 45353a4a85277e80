/*
 * Passes buffer requests on to the system heap and keeps, in one relaxed atomic, the number of
 * buffers handed out and not yet released.
 */
#include "platform/process_heap.h"

#include <atomic>

#include "platform/system_heap.h"

namespace {

std::atomic<std::int64_t> buffers_held{0};

}  // namespace

void* AllocateFromProcessHeap(std::int32_t bytes) {
  if (bytes <= 0) return nullptr;
  void* const buffer = AllocateFromSystemHeap(bytes);
  // A failed request is not counted, because releasing its null subtracts nothing.
  if (buffer != nullptr) buffers_held.fetch_add(1, std::memory_order_relaxed);
  return buffer;
}

void ReleaseToProcessHeap(void* buffer) {
  if (buffer == nullptr) return;
  buffers_held.fetch_sub(1, std::memory_order_relaxed);
  ReleaseToSystemHeap(buffer);
}

// For the tests, which declare it themselves (tests/support/process_heap_count.h).
std::int64_t ProcessHeapBuffersHeld() { return buffers_held.load(std::memory_order_relaxed); }
