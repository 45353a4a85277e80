#pragma once

#include "support/failing_allocator.h"
#include "support/study_fixture.h"

// A study test whose own thread's allocations never fail, so that an armed failure meets the
// study's threads alone; what a test armed is disarmed at its end.
class AllocationFaultTest : public StudyTest {
 protected:
  void SetUp() override {
    StudyTest::SetUp();
    ExemptThisThread();
  }
  void TearDown() override {
    DisarmAllocationFailure();
    StudyTest::TearDown();
  }
};
