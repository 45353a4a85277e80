// Clients steer and ask while the study calls run as fast as they can and the server is stopped
// and started again and again: meant for ThreadSanitizer and AddressSanitizer, and bounded in
// time. Every reply that arrives must be one the protocol gives.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "line_client/line_client.h"
#include "platform/program_thread.h"
#include "server/server_control.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kStress);
constexpr int kClients = 3;
constexpr int kStressMilliseconds = 3000;
constexpr int kMostRestarts = 1000;
constexpr int kMostRequestsPerClient = 100'000;
constexpr int kReplyWaitMs = 2000;
// How long the study calls on between a start and its stop, in turn: from a stop in the very
// call after the start to long enough for clients to be served.
constexpr int kServiceMilliseconds[] = {0, 1, 5, 20, 50};

// The targets the clients send: valid ones, and ones the study must drop.
constexpr std::string_view kTargets[] = {"goto 2024-01-05T10:30:00\n", "goto 1999-12-31T23:59:59\n",
                                         "goto not a date\n", "goto\n"};

bool IsStatusReply(std::string_view reply) {
  return reply.starts_with("ok time=") && (reply.ends_with(" replay=on\n") || reply.ends_with(" replay=off\n"));
}

struct ClientCounts {
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
};

// Sends a target and a "status" per round trip, reconnecting whenever the server goes away.
void Steer(int client_number, const std::atomic<bool>& stop, ClientCounts& counts) {
  int requests = 0;
  while (!stop.load() && requests < kMostRequestsPerClient) {
    LineClient client(kPort, 100);
    while (client.connected() && !stop.load() && requests < kMostRequestsPerClient) {
      const std::string_view target =
          kTargets[static_cast<std::size_t>(client_number + requests) % std::size(kTargets)];
      ++requests;
      if (!client.Send(std::string(target) + "status\n")) break;
      const std::string go = client.ReadLine(kReplyWaitMs);
      if (go.empty()) break;  // a stop closed the connection
      const std::string status = client.ReadLine(kReplyWaitMs);
      if (status.empty()) break;
      if (go == "ok\n" && IsStatusReply(status)) {
        ++counts.answered;
      } else {
        ++counts.wrong;
      }
    }
  }
}

class StressTest : public StudyTest {};

TEST_F(StressTest, ClientsAndStudyCallsAcrossRestarts) {
  SimChart& chart = AddChart(kPort);
  chart.record.chart_clock = 3'913'612'200'000'000;
  chart.behaviour.clock_step = 1'000'000;
  std::atomic<bool> stop{false};
  ClientCounts counts;
  std::vector<ProgramThread> clients;
  for (int c = 0; c < kClients; ++c) clients.emplace_back([c, &stop, &counts] { Steer(c, stop, counts); });

  const std::int64_t deadline = NowMilliseconds() + kStressMilliseconds;
  int restarts = 0;
  for (; restarts < kMostRestarts && NowMilliseconds() < deadline; ++restarts) {
    const std::size_t service = static_cast<std::size_t>(restarts) % std::size(kServiceMilliseconds);
    const std::int64_t stop_at = NowMilliseconds() + kServiceMilliseconds[service];
    do {
      Regular(chart);
      chart.operations.clear();
      chart.launches.clear();
    } while (NowMilliseconds() < stop_at);
    Final(chart);
  }
  stop = true;
  for (ProgramThread& client : clients) client.Join();

  EXPECT_GT(restarts, 0);
  EXPECT_GT(counts.answered.load(), 0);
  EXPECT_EQ(counts.wrong.load(), 0);
  EXPECT_FALSE(server_control.running.load());

  Regular(chart);
  LineClient after(kPort);
  EXPECT_EQ(after.Ask("ping"), "ok pong");
}

}  // namespace
