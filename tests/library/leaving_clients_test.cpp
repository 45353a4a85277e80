// Clients of the built library that leave or stall in the ways that once left its server
// answering no one under Wine: each is served as far as it can still read, and the next client
// is served at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "line_client/line_client.h"
#include "platform/client_sockets.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kLeavingClients);

// Whether a close after ResetOnClose reaches the peer as a reset here; Wine's does not.
bool ClosesAbortively() {
  const std::int32_t kProbePort = kPort + 1;
  const Socket listener = OpenTcpSocket();
  if (!BindLoopback(listener.get(), kProbePort) || !ListenOn(listener.get(), 1)) return false;
  const Socket client = OpenLoopbackConnection(kProbePort);
  Socket accepted;
  if (AcceptConnection(listener.get(), accepted) != AcceptOutcome::kAccepted) return false;
  ResetOnClose(accepted.get());
  accepted.Close();
  char byte;
  return WaitReadable(client.get(), 3000) == WaitResult::kReady && ReceiveSome(client.get(), &byte, 1) == -1;
}

// What the server sends until it ends the connection, and how it ended it: 0 for its end, -1
// for a reset (or a wait that timed out).
std::string ReadToTheEnd(SocketHandle connection, int* end = nullptr) {
  std::string received;
  char chunk[65536];
  int got = -1;
  while (WaitReadable(connection, 3000) == WaitResult::kReady &&
         (got = ReceiveSome(connection, chunk, sizeof chunk)) > 0) {
    received.append(chunk, static_cast<std::size_t>(got));
  }
  if (end != nullptr) *end = got == 0 ? 0 : -1;
  return received;
}

// Sends all of `bytes` on a non-blocking connection within `wait_ms`, however slowly the server
// takes them: false when it did not.
bool SendAllWithin(SocketHandle connection, std::string_view bytes, int wait_ms) {
  const std::int64_t deadline = NowMilliseconds() + wait_ms;
  while (!bytes.empty() && NowMilliseconds() < deadline) {
    const int sent = SendSome(connection, bytes.data(), static_cast<int>(bytes.size()));
    if (sent == kWouldBlock) {
      SleepMilliseconds(1);
    } else if (sent < 0) {
      return false;
    } else {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  return bytes.empty();
}

std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string Repeated(std::string_view line, std::size_t times) {
  std::string lines;
  lines.reserve(line.size() * times);
  for (std::size_t i = 0; i < times; ++i) lines += line;
  return lines;
}

// Connects without blocking and sends a goto with "progress 60000": true once the study holds
// the wait's reply.
bool HoldsAWait(Socket& client) {
  client = OpenLoopbackConnection(kPort);
  return client.valid() && MakeNonBlocking(client.get()) &&
         SendAllWithin(client.get(), "goto 2024-01-05T10:30:00\nprogress 60000\n", 3000) &&
         WaitReadable(client.get(), 20) == WaitResult::kTimedOut;
}

class LeavingClientsTest : public StudyTest {
 protected:
  void SetUp() override {
    StudyTest::SetUp();
    Regular(AddChart(kPort));
    ASSERT_EQ(LineClient(kPort).Ask("ping"), "ok pong");  // listening
  }

  static void ExpectNextClientServed() {
    LineClient next(kPort);
    EXPECT_EQ(next.Ask("ping"), "ok pong");
  }
};

// Bytes that end no line, then a reset: the server must not wait for a line that never comes.
TEST_F(LeavingClientsTest, APartialLineThenAResetFreesTheServer) {
  for (const std::string& partial : {std::string("sta"), std::string(1, 'x'), std::string(3, 'x'),
                                     std::string(511, 'x'), std::string(513, 'x'), std::string("\r")}) {
    SCOPED_TRACE(partial.size());
    {
      Socket client = OpenLoopbackConnection(kPort);
      ASSERT_TRUE(client.valid());
      ASSERT_TRUE(SendAll(client.get(), partial.data(), static_cast<int>(partial.size())));
      SleepMilliseconds(20);  // received by the server before the reset
      ResetOnClose(client.get());
    }
    ExpectNextClientServed();
  }
}

// A line, then the client's FIN: it still reads, so it gets its replies, then the end.
TEST_F(LeavingClientsTest, AHalfClosedClientReadsItsRepliesToTheEnd) {
  Socket client = OpenLoopbackConnection(kPort);
  ASSERT_TRUE(client.valid());
  const std::string lines = "ping\nhello\n";
  ASSERT_TRUE(SendAll(client.get(), lines.data(), static_cast<int>(lines.size())));
  ASSERT_TRUE(ShutdownSending(client.get()));
  EXPECT_EQ(ReadToTheEnd(client.get()), "ok pong\nok name=SierraChart v=1 caps=goto,power\n");
  ExpectNextClientServed();
}

// A client that ends its side while the study holds its "progress MS" (the chart never moves
// here) keeps the study only while no one else waits: the next client is served at once, not a
// minute later, and one that only half-closed reads its replies, the held one as it stands.
TEST_F(LeavingClientsTest, AClientThatEndsInItsHeldWaitGivesWayToTheNext) {
  enum class Ending { kClose, kReset, kHalfClose };
  const struct {
    const char* name;
    Ending ending;
  } kEndings[] = {{"close", Ending::kClose}, {"reset", Ending::kReset}, {"half-close", Ending::kHalfClose}};
  for (const auto& [name, ending] : kEndings) {
    SCOPED_TRACE(name);
    Socket client = OpenLoopbackConnection(kPort);
    ASSERT_TRUE(client.valid());
    const std::string lines = "goto 2024-01-05T10:30:00\nprogress 60000\nping\n";
    ASSERT_TRUE(SendAll(client.get(), lines.data(), static_cast<int>(lines.size())));
    ASSERT_EQ(WaitReadable(client.get(), 100), WaitResult::kTimedOut) << "not held";
    switch (ending) {
      case Ending::kClose: client.Close(); break;
      case Ending::kReset:
        ResetOnClose(client.get());
        client.Close();
        break;
      case Ending::kHalfClose: ASSERT_TRUE(ShutdownSending(client.get())); break;
    }
    ExpectNextClientServed();
    if (ending == Ending::kHalfClose) {
      const std::string replies = ReadToTheEnd(client.get());
      EXPECT_TRUE(replies.starts_with("ok\nok queued=")) << replies;
      EXPECT_TRUE(replies.ends_with(" settled=0 outcome=none time=? replay=off\nok pong\n")) << replies;
    }
  }
}

// Past 1 MiB the server reads no more of a client that holds a reply, so an end behind more than
// that shows only to reading: a next client has the rest read and dropped, the next client is
// served at once, and the lines dropped go unanswered, so that the connection ends in a reset.
TEST_F(LeavingClientsTest, AClientThatEndsWithMoreThanTheBoundBehindItsHeldWaitGivesWayToTheNext) {
  enum class Ending { kClose, kReset, kHalfClose };
  const struct {
    const char* name;
    Ending ending;
  } kEndings[] = {{"close", Ending::kClose}, {"reset", Ending::kReset}, {"half-close", Ending::kHalfClose}};
  const std::string behind = Repeated("ping\n", 260'000);  // 1.3 MB
  for (const auto& [name, ending] : kEndings) {
    SCOPED_TRACE(name);
    Socket client;
    ASSERT_TRUE(HoldsAWait(client)) << "no wait held";
    ASSERT_TRUE(SendAllWithin(client.get(), behind, 10'000));
    switch (ending) {
      case Ending::kClose: client.Close(); break;
      case Ending::kReset:
        ResetOnClose(client.get());
        client.Close();
        break;
      case Ending::kHalfClose: ASSERT_TRUE(ShutdownSending(client.get())); break;
    }
    const std::int64_t start = NowMilliseconds();
    ExpectNextClientServed();
    std::printf("%s: next client served %lld ms after the client's end\n", name,
                static_cast<long long>(NowMilliseconds() - start));
    if (ending == Ending::kHalfClose) {
      int end = 0;
      const std::string replies = ReadToTheEnd(client.get(), &end);
      EXPECT_TRUE(replies.starts_with("ok\nok queued=")) << replies.substr(0, 200);
      EXPECT_LT(LineCount(replies), 260'002u);
      if (ClosesAbortively()) {
        EXPECT_EQ(end, -1) << "closed, not reset, with lines unanswered";
      }
    }
  }
}

// Replies past the 1 MiB bound of replies at a give-way: the lines behind the first MiB of
// replies are answered too as far as they leave at once, and a client that could not have them
// all is reset, never closed as if it had.
TEST_F(LeavingClientsTest, AGiveWayWithMoreRepliesThanTheBoundAnswersAllOrResets) {
  constexpr std::size_t kPings = 200'000;  // 1 MB of lines, 1.6 MB of replies
  Socket client;
  ASSERT_TRUE(HoldsAWait(client)) << "no wait held";
  ASSERT_TRUE(SendAllWithin(client.get(), Repeated("ping\n", kPings), 10'000));
  ASSERT_TRUE(ShutdownSending(client.get()));
  ExpectNextClientServed();
  int end = 0;
  const std::string replies = ReadToTheEnd(client.get(), &end);
  EXPECT_TRUE(replies.starts_with("ok\nok queued=")) << replies.substr(0, 200);
  std::printf("%zu of %zu replies, then %s\n", LineCount(replies), kPings + 2, end == 0 ? "the end" : "a reset");
  if (ClosesAbortively() && end == 0) {
    EXPECT_EQ(LineCount(replies), kPings + 2) << "closed, not reset, with lines unanswered";
  }
}

// A client queued behind another sends its line and closes before it is accepted: its data and
// its close are both waiting at the accept.
TEST_F(LeavingClientsTest, AClientThatClosesWhileQueuedDoesNotHoldTheServer) {
  LineClient first(kPort);
  ASSERT_EQ(first.Ask("ping"), "ok pong");
  {
    Socket queued = OpenLoopbackConnection(kPort);
    ASSERT_TRUE(queued.valid());
    const std::string line = "ping\n";
    ASSERT_TRUE(SendAll(queued.get(), line.data(), static_cast<int>(line.size())));
  }
  SleepMilliseconds(20);
  first.Close();
  ExpectNextClientServed();
}

// A client that gave up while queued resets its connection: its goto must never be carried out.
TEST_F(LeavingClientsTest, AGotoGivenUpInTheBacklogIsNeverRead) {
  if (!ClosesAbortively()) GTEST_SKIP() << "a close with SO_LINGER of 0 is no reset here (Wine's is not)";
  LineClient first(kPort);
  ASSERT_EQ(first.Ask("ping"), "ok pong");
  {
    Socket queued = OpenLoopbackConnection(kPort);
    ASSERT_TRUE(queued.valid());
    const std::string line = "goto 2024-01-05T10:30:00\n";
    ASSERT_TRUE(SendAll(queued.get(), line.data(), static_cast<int>(line.size())));
    ResetOnClose(queued.get());
  }
  SleepMilliseconds(20);
  first.Close();
  LineClient next(kPort);
  EXPECT_EQ(next.Ask("progress"), "ok queued=0 settled=0 outcome=none time=? replay=off");
}

// Long lines whose replies are as long, to a client with a small receive buffer that reads
// nothing until it has sent all: every reply comes, and the next client is served.
TEST_F(LeavingClientsTest, LongLinesToAClientThatReadsLateAreAllAnswered) {
  constexpr int kLines = 6;
  const std::string word(900'000, 'x');
  Socket client = OpenLoopbackConnection(kPort);
  ASSERT_TRUE(client.valid());
  SetReceiveBufferBytes(client.get(), 65536);
  for (int i = 0; i < kLines; ++i) {
    ASSERT_TRUE(SendAll(client.get(), word.data(), static_cast<int>(word.size())));
    SleepMilliseconds(200);
    ASSERT_TRUE(SendAll(client.get(), "\n", 1));
  }
  ASSERT_TRUE(SendAll(client.get(), "ping\n", 5));
  const std::string reply = "err unknown command: " + word + "\n";
  const std::string expected_end = "ok pong\n";
  std::size_t received = 0;
  std::string tail;
  char chunk[65536];
  const std::size_t expected = kLines * reply.size() + expected_end.size();
  while (received < expected && WaitReadable(client.get(), 5000) == WaitResult::kReady) {
    const int got = ReceiveSome(client.get(), chunk, sizeof chunk);
    if (got <= 0) break;
    received += static_cast<std::size_t>(got);
    tail.append(chunk, static_cast<std::size_t>(got));
    if (tail.size() > 64) tail.erase(0, tail.size() - 64);
  }
  EXPECT_EQ(received, expected);
  EXPECT_TRUE(tail.ends_with("x\n" + expected_end));
  client.Close();
  ExpectNextClientServed();
}

// At a stop the server resets a connected client rather than close it first, so that nothing
// of the server's lingers on the port (TIME_WAIT) and a restart's exclusive bind succeeds.
TEST_F(LeavingClientsTest, AStopResetsAConnectedClientAndARestartServesAtOnce) {
  Socket client = OpenLoopbackConnection(kPort);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(SendAll(client.get(), "ping\n", 5));
  char chunk[64];
  ASSERT_EQ(WaitReadable(client.get(), 3000), WaitResult::kReady);
  ASSERT_GT(ReceiveSome(client.get(), chunk, sizeof chunk), 0);

  Final(*charts_.front());
  ASSERT_EQ(WaitReadable(client.get(), 3000), WaitResult::kReady);
  const int end = ReceiveSome(client.get(), chunk, sizeof chunk);
  if (ClosesAbortively()) {
    EXPECT_EQ(end, -1) << "closed, not reset";
  } else {
    EXPECT_LE(end, 0);
  }

  Regular(*charts_.front());
  LineClient next(kPort);  // waits for the new server to listen, and no longer
  EXPECT_EQ(next.Ask("ping"), "ok pong");
}

}  // namespace
