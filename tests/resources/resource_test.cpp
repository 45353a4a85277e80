// What the process holds stays bounded whatever a client sends: no memory for a line that never
// ends. (No handle left behind by starts and stops: restart_test.cpp.)

#include <gtest/gtest.h>

#include <algorithm>

#include "line_client/line_client.h"
#include "platform/process_usage.h"
#include "server/line_framer.h"
#include "support/stress_support.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kStreamPort = test_ports::Port(test_ports::kResource);
constexpr std::int64_t kStreamBytes = std::int64_t{64} << 20;
// The buffer of one line at the bound, its growth steps and the allocator's slack (a sanitizer's
// quarantine included), with room to spare; far below the stream's size.
constexpr std::int64_t kMostResidentGrowth = std::int64_t{32} << 20;

class ResourceTest : public StudyTest {};

TEST_F(ResourceTest, ALineThatNeverEndsTakesNoMoreMemoryThanTheBound) {
  Regular(AddChart(kStreamPort));
  ASSERT_TRUE(LineClient(kStreamPort).connected());
  const std::int64_t before = ResidentBytes();
  std::int64_t peak = before;
  const std::int64_t taken =
      StreamWithoutLineEnd(kStreamPort, kStreamBytes, [&] { peak = std::max(peak, ResidentBytes()); });
  EXPECT_GT(taken, static_cast<std::int64_t>(kMaxRequestLineBytes));
  EXPECT_LT(peak - before, kMostResidentGrowth);
}

}  // namespace
