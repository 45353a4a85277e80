// A test that calls the study in process ends with the study as at load: what it leaves behind
// (a target waiting, moves stored and settled, a chart without a final call of its own) the next
// test does not meet.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/info_text.h"
#include "server/handle_command.h"
#include "substitute/substitute_host.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kStudyReset);

std::uint32_t ChartsCounted() {
  const std::string reply = HandleCommand("info");
  ServerInfo info;
  EXPECT_TRUE(reply.starts_with("ok ") && ReadInfo(std::string_view(reply).substr(3), info)) << reply;
  return info.charts;
}

class StudyResetTest : public StudyTest {};

TEST_F(StudyResetTest, TheNextTestFindsNothingOfTheOneBefore) {
  AddChart(kPort, 7);  // the fixture's final call goes to the first chart alone
  SimChart& other = AddChart(kPort, 8);
  ASSERT_EQ(HandleCommand("goto 2024-01-05T10:30:00"), "ok");
  Regular(other);
  Regular(other);  // sees its launch run: the move settles
  ASSERT_EQ(HandleCommand("goto 2024-02-01T00:00:00"), "ok");
  ASSERT_EQ(HandleCommand("progress"), "ok queued=2 settled=1 outcome=arrived time=2024-01-05T10:30:00 replay=on");
  ASSERT_EQ(ChartsCounted(), 1u);

  // Between two tests: the fixture's final call and its reset.
  TearDown();
  SetUp();

  EXPECT_EQ(HandleCommand("status"), "ok time=? replay=off");
  EXPECT_EQ(HandleCommand("progress"), "ok queued=0 settled=0 outcome=none time=? replay=off");
  SimChart& next = AddChart(kPort, 8);
  Regular(next);
  EXPECT_EQ(ChartsCounted(), 1u);
  EXPECT_EQ(HandleCommand("goto 2024-01-05T10:30:00"), "ok");
  Regular(next);
  Regular(next);
  EXPECT_EQ(HandleCommand("progress"), "ok queued=1 settled=1 outcome=arrived time=2024-01-05T10:30:00 replay=on");
}

}  // namespace
