// A process out of descriptors for a moment: the server's accept fails, and the server waits
// and tries again instead of ending, so the client waiting in the backlog is served as soon as
// descriptors are free again. POSIX only: it lowers the process's descriptor limit.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <vector>

#include "line_client/line_client.h"
#include "platform/process_usage.h"
#include "platform/sockets.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kDescriptorShortage);
constexpr int kSpareDescriptors = 16;

class DescriptorShortageTest : public StudyTest {};

// Lowers the descriptor limit and holds every descriptor left under it; `before` is the limit to
// put back.
std::vector<Socket> UseUpDescriptors(rlimit& before) {
  std::vector<Socket> hoard;
  if (getrlimit(RLIMIT_NOFILE, &before) != 0) return hoard;
  rlimit lowered = before;
  lowered.rlim_cur = static_cast<rlim_t>(OpenHandleCount() + kSpareDescriptors);
  if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return hoard;
  for (Socket socket; (socket = OpenTcpSocket()).valid();) hoard.push_back(std::move(socket));
  return hoard;
}

TEST_F(DescriptorShortageTest, AnAcceptShortOfDescriptorsIsTriedAgain) {
  Regular(AddChart(kPort));
  ASSERT_EQ(LineClient(kPort).Ask("ping"), "ok pong");

  rlimit before{};
  std::vector<Socket> hoard = UseUpDescriptors(before);
  ASSERT_FALSE(hoard.empty());
  hoard.pop_back();  // room for the client's own socket, none for the server's accept

  LineClient client(kPort);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Send("ping\n"));
  SleepMilliseconds(300);  // several failed accepts
  hoard.clear();
  EXPECT_EQ(client.ReadLine(), "ok pong\n");
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

}  // namespace

// With no descriptor for the server's stop signal, the call ends before the replay is touched,
// and the next call tries again instead of leaving the study unreachable for good.
TEST_F(DescriptorShortageTest, AServerThatCannotStartIsTriedAgainAtTheNextCall) {
  SimChart& chart = AddChart(kPort);
  rlimit before{};
  std::vector<Socket> hoard = UseUpDescriptors(before);

  chart.operations.clear();
  Regular(chart);
  const bool replay_touched =
      std::find(chart.operations.begin(), chart.operations.end(), "replay_state(7)") != chart.operations.end();
  hoard.clear();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_FALSE(replay_touched);
  EXPECT_FALSE(PortAccepts(kPort));

  Regular(chart);
  EXPECT_EQ(LineClient(kPort).Ask("ping"), "ok pong");
}
