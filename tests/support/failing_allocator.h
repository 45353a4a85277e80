#pragma once

#include <cstdint>

// Linked into a test program, this replaces the global allocator so that a test can count
// allocations and make the ones on other threads fail, as they would in a host short of memory,
// or hold one, as a host that pages or swaps does. The thread that arms it, and every thread
// that marks itself exempt, is never failed or held.

// From now on, allocations on threads that are not exempt are counted; the one numbered
// `fail_at` (1 = the next) and, unless `only_once`, all after it throw std::bad_alloc.
void ArmAllocationFailure(std::int64_t fail_at, bool only_once);

void DisarmAllocationFailure();

// Allocations failed since the last ArmAllocationFailure.
std::int64_t FailedAllocations();

// From now on, the next allocation on a thread that is not exempt holds that thread until
// ReleaseHeldAllocation, or for `longest_ms` at most, so that a test that fails still ends.
void HoldNextAllocation(int longest_ms);

// True while a thread is held in an allocation.
bool AllocationHeld();

void ReleaseHeldAllocation();

// Marks the calling thread as one whose allocations are never counted or failed.
void ExemptThisThread();

// Every allocation of the calling thread so far.
std::int64_t AllocationsOnThisThread();
