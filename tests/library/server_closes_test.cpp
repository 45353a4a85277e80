// What a connection's end leaves on the study's port: nothing of the server's side, whichever
// side ends it, so that the study added again binds the port at once (on Windows a socket of
// the server's in TIME_WAIT holds it for up to 2 minutes). A close by the server that is not the
// client's own ending must therefore be a reset; the client's side may linger.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "line_client/line_client.h"
#include "platform/client_sockets.h"
#include "platform/tcp_states.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

// Each case a port of its own: a socket it leaves in TIME_WAIT stays for a minute.
const std::int32_t kFirstPort = test_ports::Port(test_ports::kServerCloses);
constexpr int kEndWaitMs = 5000;
// Long enough for a reset or a last ACK to have gone through on a loaded machine, and far short
// of TIME_WAIT's minute.
constexpr int kSettleMs = 2000;
// The server's bound on a line (docs/protocol.md, "Guards").
constexpr std::size_t kLineBoundBytes = std::size_t{1} << 20;

std::vector<TcpSocketState> SocketsOnPort(std::int32_t port) {
  std::optional<std::vector<TcpSocketState>> sockets = TcpSocketsOnLocalPort(port);
  if (!sockets) ADD_FAILURE() << "the system's TCP table cannot be read";
  return sockets ? std::move(*sockets) : std::vector<TcpSocketState>{};
}

// The sockets on `port`, other than a listener and those in `before`, once they have had
// kSettleMs to go. A run just before may have left some in TIME_WAIT: they are not this one's.
std::vector<TcpSocketState> LeftOnPort(std::int32_t port, const std::vector<TcpSocketState>& before) {
  const auto was_there = [&before](const TcpSocketState& socket) {
    return std::any_of(before.begin(), before.end(), [&socket](const TcpSocketState& old) {
      return old.remote_port == socket.remote_port && old.state == socket.state;
    });
  };
  const std::int64_t deadline = NowMilliseconds() + kSettleMs;
  for (;;) {
    std::vector<TcpSocketState> left;
    for (const TcpSocketState& socket : SocketsOnPort(port)) {
      if (socket.state != TcpState::kListen && !was_there(socket)) left.push_back(socket);
    }
    if (left.empty() || NowMilliseconds() >= deadline) return left;
    SleepMilliseconds(20);
  }
}

bool HasState(const std::vector<TcpSocketState>& sockets, TcpState state) {
  return std::any_of(sockets.begin(), sockets.end(),
                     [state](const TcpSocketState& socket) { return socket.state == state; });
}

// Without this the checks below would pass on a reader that sees nothing: a listener of the
// test's own, whose accepted side closes first and so lingers in TIME_WAIT.
TEST(TcpStatesTest, AFirstCloseShowsInTimeWaitOnItsLocalPort) {
  const std::int32_t port = kFirstPort + 9;
  ASSERT_TRUE(StartSockets());
  const Socket listener = OpenTcpSocket();
  ASSERT_TRUE(ClaimAddressExclusively(listener.get()) && BindLoopback(listener.get(), port) &&
              ListenOn(listener.get(), 1));
  LineClient client(port);
  ASSERT_TRUE(client.connected());
  Socket accepted;
  ASSERT_EQ(AcceptConnection(listener.get(), accepted), AcceptOutcome::kAccepted);
  std::vector<TcpSocketState> sockets = SocketsOnPort(port);
  EXPECT_TRUE(HasState(sockets, TcpState::kListen)) << DescribeTcpSockets(sockets);
  EXPECT_TRUE(HasState(sockets, TcpState::kEstablished)) << DescribeTcpSockets(sockets);

  accepted.Close();
  ASSERT_TRUE(client.ClosedByServer(kEndWaitMs));
  client.Close();
  for (const std::int64_t deadline = NowMilliseconds() + kSettleMs;
       !HasState(sockets, TcpState::kTimeWait) && NowMilliseconds() < deadline;) {
    SleepMilliseconds(20);
    sockets = SocketsOnPort(port);
  }
  EXPECT_TRUE(HasState(sockets, TcpState::kTimeWait)) << DescribeTcpSockets(sockets);
}

enum class Ending {
  kServerCloses,  // the client sends the bytes and waits; the server ends the connection
  kStop,          // the client asks "ping"; the study's final call ends the connection
  kClientCloses,  // the client asks "ping", then closes first
};

struct CloseCase {
  std::string name;
  std::string sends;
  Ending ending;
};

const CloseCase kCloseCases[] = {
    {"HttpRequestLine", "GET / HTTP/1.1\r\n", Ending::kServerCloses},
    {"HttpPostLine", "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\ngoto 2024-01-05T10:30:00\n", Ending::kServerCloses},
    // One byte past the bound, and nothing after it that the server might leave unread.
    {"LinePastTheBound", std::string(kLineBoundBytes + 1, 'x'), Ending::kServerCloses},
    {"StudyStop", "ping\n", Ending::kStop},
    {"ClientClosesFirst", "ping\n", Ending::kClientCloses},
};

class ServerClosesTest : public StudyTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ServerClosesTest, LeavesNothingOfTheServersSideOnThePort) {
  const CloseCase& c = kCloseCases[GetParam()];
  const std::int32_t port = kFirstPort + static_cast<std::int32_t>(GetParam());
  const std::vector<TcpSocketState> before = SocketsOnPort(port);
  SimChart& chart = AddChart(port);
  Regular(chart);

  LineClient client(port);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Send(c.sends));
  switch (c.ending) {
    case Ending::kServerCloses:
      EXPECT_TRUE(client.ClosedByServer(kEndWaitMs)) << "a reply, or the connection still open";
      break;
    case Ending::kStop:
      ASSERT_EQ(client.ReadLine(kEndWaitMs), "ok pong\n");
      Final(chart);
      EXPECT_TRUE(client.ClosedByServer(kEndWaitMs));
      break;
    case Ending::kClientCloses: ASSERT_EQ(client.ReadLine(kEndWaitMs), "ok pong\n"); break;
  }
  client.Close();

  const std::vector<TcpSocketState> left = LeftOnPort(port, before);
  EXPECT_TRUE(left.empty()) << "left on the study's port " << port << ":\n" << DescribeTcpSockets(left);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerClosesTest, ::testing::Range(std::size_t{0}, std::size(kCloseCases)),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return kCloseCases[param.param].name;
                         });

}  // namespace
