// Clients steer while the study takes, puts back and publishes: run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "line_client/line_client.h"
#include "platform/program_thread.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kConcurrency);
// One served and two in the listen backlog.
constexpr int kClients = 3;
constexpr int kRequestsPerClient = 200;

class ConcurrencyTest : public StudyTest {};

TEST_F(ConcurrencyTest, ClientsAndStudyCallsShareTheStateSafely) {
  SimChart& chart = AddChart(kPort);
  chart.replay.state = 2;  // a present replay: every target is stopped for and put back
  chart.record.chart_clock = 3'913'612'200'000'000;
  chart.behaviour.stop_delay_calls = 2;
  chart.behaviour.clock_step = 1'000'000;
  Regular(chart);

  std::atomic<int> finished{0};
  std::atomic<int> wrong_replies{0};
  std::vector<ProgramThread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      LineClient client(kPort, 10000);
      for (int i = 0; i < kRequestsPerClient; ++i) {
        // The first reply waits until the clients before this one are done.
        const std::string go = client.Ask("goto 2024-01-0" + std::to_string(c + 1) + "T10:30:00", 30'000);
        const std::string status = client.Ask("status", 30'000);
        if (go != "ok" || status.rfind("ok time=", 0) != 0) {
          ++wrong_replies;
          break;  // a connection that failed once would only wait out every later reply
        }
      }
      ++finished;
    });
  }
  // Clients are served one at a time; the study calls on as the host would meanwhile.
  const std::int64_t deadline = NowMilliseconds() + 60'000;
  while (finished.load() < kClients && NowMilliseconds() < deadline) {
    Regular(chart);
    chart.operations.clear();
    if (chart.replay.state == 0 && chart.launches.size() > 8) chart.launches.clear();
  }
  for (ProgramThread& client : clients) client.Join();
  EXPECT_EQ(finished.load(), kClients);
  EXPECT_EQ(wrong_replies.load(), 0);
}

}  // namespace
