// Clients that connect and leave as fast as they can, in every way a client can leave, while
// others want answers: the server serves each in turn and is still there afterwards. They come
// faster than a backlog of 2 drains, so some connects wait out a dropped SYN; the storm is
// bounded in time rather than in connections.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "line_client/line_client.h"
#include "platform/program_thread.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kStorm);
constexpr int kStormThreads = 4;
constexpr int kVisitsPerThread = 250;
constexpr int kStormMilliseconds = 3000;

// How a client leaves; every thread goes through them in turn.
enum class Visit { kLeavesAtOnce, kLeavesMidLine, kLeavesWithoutReading, kReadsItsReplies };
constexpr Visit kVisits[] = {Visit::kLeavesAtOnce, Visit::kLeavesMidLine, Visit::kLeavesWithoutReading,
                             Visit::kReadsItsReplies};

struct StormCounts {
  std::atomic<int> unconnected{0};
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
};

void MakeVisit(Visit visit, StormCounts& counts) {
  LineClient client(kPort);
  if (!client.connected()) {
    ++counts.unconnected;
    return;
  }
  switch (visit) {
    case Visit::kLeavesAtOnce: break;
    case Visit::kLeavesMidLine: client.Send("pi"); break;
    case Visit::kLeavesWithoutReading: client.Send("ping\nstatus\n"); break;
    case Visit::kReadsItsReplies:
      client.Send("ping\nstatus\n");
      if (client.ReadLine(10'000) == "ok pong\n" && client.ReadLine(10'000) == "ok time=? replay=off\n") {
        ++counts.answered;
      } else {
        ++counts.wrong;
      }
      break;
  }
}

class StormTest : public StudyTest {};

TEST_F(StormTest, ConnectionsThatComeAndGoLeaveTheServerServing) {
  Regular(AddChart(kPort));
  StormCounts counts;
  const std::int64_t deadline = NowMilliseconds() + kStormMilliseconds;
  std::vector<ProgramThread> storm;
  for (int t = 0; t < kStormThreads; ++t) {
    storm.emplace_back([&, t] {
      for (int i = 0; i < kVisitsPerThread && NowMilliseconds() < deadline; ++i) {
        MakeVisit(kVisits[static_cast<std::size_t>(i + t) % std::size(kVisits)], counts);
      }
    });
  }
  for (ProgramThread& thread : storm) thread.Join();

  // Past the backlog Windows refuses a connect (at once, as our clients ask), where Linux drops
  // the SYN and the client tries again: refusals are the system's, not the server's.
  std::printf("%d visits were refused past the backlog\n", counts.unconnected.load());
  EXPECT_EQ(counts.wrong.load(), 0);
  EXPECT_GT(counts.answered.load(), 0);
  LineClient after(kPort);
  EXPECT_EQ(after.Ask("ping"), "ok pong");
}

}  // namespace
