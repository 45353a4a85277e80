#include "support/failing_allocator.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform/monotonic_clock.h"

namespace {

std::atomic<bool> armed{false};
std::atomic<bool> fail_only_once{false};
std::atomic<std::int64_t> fail_at_count{0};
std::atomic<std::int64_t> counted{0};
std::atomic<std::int64_t> failed{0};
std::atomic<bool> hold_armed{false};
std::atomic<bool> holding{false};
std::atomic<bool> hold_released{false};
std::atomic<int> hold_longest_ms{0};
thread_local bool exempt = false;
thread_local std::int64_t this_thread_total = 0;

// Polls rather than waits on a condition, which could itself allocate.
void HoldIfArmed() {
  if (exempt || !hold_armed.load() || !hold_armed.exchange(false)) return;
  holding = true;
  const auto until = MonotonicClock::now() + std::chrono::milliseconds(hold_longest_ms.load());
  while (!hold_released.load() && MonotonicClock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  holding = false;
}

bool ShouldFail() {
  if (!armed.load() || exempt) return false;
  const std::int64_t number = ++counted;
  const std::int64_t target = fail_at_count.load();
  // With a target of 3, allocations 1 and 2 pass and 3 fails; 4 fails too unless only one failure
  // was asked for.
  if (number < target || (fail_only_once.load() && number > target)) return false;
  ++failed;
  return true;
}

void* Allocate(std::size_t bytes) {
  ++this_thread_total;
  HoldIfArmed();
  if (ShouldFail()) throw std::bad_alloc();
  if (void* memory = std::malloc(bytes == 0 ? 1 : bytes)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void ArmAllocationFailure(std::int64_t fail_at, bool only_once) {
  exempt = true;
  counted = 0;
  failed = 0;
  fail_at_count = fail_at;
  fail_only_once = only_once;
  // Set last, so a thread that sees it also sees the reset counters and the new target.
  armed = true;
}

void DisarmAllocationFailure() { armed = false; }

void HoldNextAllocation(int longest_ms) {
  exempt = true;
  hold_released = false;
  hold_longest_ms = longest_ms;
  hold_armed = true;
}

bool AllocationHeld() { return holding.load(); }

void ReleaseHeldAllocation() {
  // Also cancels a hold that no thread has reached yet.
  hold_armed = false;
  hold_released = true;
}

std::int64_t FailedAllocations() { return failed.load(); }

void ExemptThisThread() { exempt = true; }

std::int64_t AllocationsOnThisThread() { return this_thread_total; }

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
// Allocate reports failure by throwing, so an injected failure has to be turned into the null that
// nothrow callers expect.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return Allocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept { return operator new(bytes, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
