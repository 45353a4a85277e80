// The line client against a peer that is not our server: it sends what it likes on 127.0.0.1.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "line_client/line_client.h"
#include "platform/client_sockets.h"
#include "platform/program_thread.h"
#include "support/test_ports.h"

namespace {

constexpr std::size_t kBound = kMaxReplyLineBytes;
constexpr int kWaitMs = 10'000;

// Listens at `port`, accepts one connection, writes `bytes` to it `repeat` times (or until a
// write fails), then closes it or holds it open until the client has gone.
class Peer {
 public:
  Peer(std::int32_t port, std::string bytes, int repeat, bool close_after) {
    const bool listening = StartSockets() && (listener_ = OpenTcpSocket()).valid() &&
                           ClaimAddressExclusively(listener_.get()) && BindLoopback(listener_.get(), port) &&
                           ListenOn(listener_.get(), 1);
    EXPECT_TRUE(listening);
    writer_ = ProgramThread([this, bytes = std::move(bytes), repeat, close_after] {
      Socket connection;
      if (AcceptConnection(listener_.get(), connection) != AcceptOutcome::kAccepted) return;
      while (writes_ < repeat && SendAll(connection.get(), bytes.data(), static_cast<int>(bytes.size()))) ++writes_;
      if (close_after) return;
      char byte;
      while (ReceiveSome(connection.get(), &byte, 1) > 0) {
      }
    });
  }

  // The writes that went through, once the peer is done.
  int writes() {
    writer_.Join();
    return writes_;
  }

 private:
  Socket listener_;
  int writes_ = 0;
  ProgramThread writer_;  // last, so that it is joined before what it uses goes
};

struct Case {
  const char* name;
  std::string bytes;
  bool close_after;
  std::vector<LineOutcome> outcomes;
  std::vector<std::size_t> line_sizes;  // of each kLine, in order
};

TEST(LineClientTest, ReadsLinesUpToTheBoundAndRefusesLongerOnes) {
  const std::string at_bound(kBound, 'x');
  const Case cases[] = {
      {"a line of exactly the bound",
       at_bound + "\nok pong\n",
       false,
       {LineOutcome::kLine, LineOutcome::kLine},
       {kBound, 7}},
      {"one byte more, its line end in the same write", at_bound + "x\nok pong\n", false, {LineOutcome::kTooLong}, {}},
      {"one byte more and no line end", at_bound + "x", false, {LineOutcome::kTooLong}, {}},
      {"a close within a line", "ok po", true, {LineOutcome::kCutOff}, {}},
      {"a close after a line", "ok pong\n", true, {LineOutcome::kLine, LineOutcome::kClosed}, {7}},
  };
  std::int32_t port = test_ports::Port(test_ports::kLineClient);
  for (const Case& c : cases) {
    Peer peer(port, c.bytes, 1, c.close_after);
    LineClient client(port++, kWaitMs);
    ASSERT_TRUE(client.connected()) << c.name;
    std::size_t next_size = 0;
    for (const LineOutcome expected : c.outcomes) {
      std::string line;
      const LineOutcome outcome = client.Receive(LineClient::Clock::now() + std::chrono::milliseconds(kWaitMs), line);
      ASSERT_EQ(outcome, expected) << c.name;
      if (outcome == LineOutcome::kLine) {
        EXPECT_EQ(line.size(), c.line_sizes[next_size++]) << c.name;
      }
    }
    // Past the bound, as at the peer's close, the client has let the connection go.
    EXPECT_EQ(client.connected(), c.outcomes.back() == LineOutcome::kLine) << c.name;
    client.Close();
  }
}

// A peer that never ends its line: the client stops at the bound and closes, so the peer's
// writes fail well before it has sent all it meant to.
TEST(LineClientTest, AnEndlessLineEndsInAClearErrorAndAClosedConnection) {
  constexpr int kChunks = 4096;  // 256 MiB of 64 KiB chunks, far past any socket buffer
  const std::int32_t port = test_ports::Port(test_ports::kLineClient + 5);
  Peer peer(port, std::string(64 * 1024, 'x'), kChunks, true);
  LineClient client(port, kWaitMs);
  ASSERT_TRUE(client.connected());
  std::string line;
  EXPECT_EQ(client.Receive(LineClient::Clock::now() + std::chrono::milliseconds(kWaitMs), line), LineOutcome::kTooLong);
  EXPECT_FALSE(client.connected());
  EXPECT_LT(peer.writes(), kChunks);
}

}  // namespace
