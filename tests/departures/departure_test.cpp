// Clients that go without a word: the server notices and serves the next client, however the
// client left. Times are printed for the record; the bounds only tell a fix from the fault.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "line_client/line_client.h"
#include "platform/client_sockets.h"
#include "platform/program_thread.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kDeparture);

class DepartureTest : public StudyTest {
 protected:
  void SetUp() override {
    StudyTest::SetUp();
    Regular(AddChart(kPort));
    ASSERT_EQ(LineClient(kPort).Ask("ping"), "ok pong");
  }

  // How long a next client waits for its "ok pong", asking again each second; -1 when it never
  // comes within `wait_ms`.
  static std::int64_t NextClientWaitMs(int wait_ms) {
    const std::int64_t start = NowMilliseconds();
    while (NowMilliseconds() - start < wait_ms) {
      LineClient next(kPort, 1000);
      if (next.Ask("ping", 1000) == "ok pong") return NowMilliseconds() - start;
    }
    return -1;
  }
};

// Lines written until the client's buffers are full, never read, then the client goes: the
// server's first failed send ends the connection, and what the client left unread is not
// answered into the void.
TEST_F(DepartureTest, AClientThatWroteWithoutReadingAndLeftFreesTheServerAtOnce) {
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    {
      Socket writer = OpenLoopbackConnection(kPort);
      ASSERT_TRUE(writer.valid());
      ASSERT_TRUE(MakeNonBlocking(writer.get()));
      const std::string lines(64 * 1024, '\n');  // each an empty line: an error reply apiece
      std::int64_t written = 0;
      for (int sent; (sent = SendSome(writer.get(), lines.data(), static_cast<int>(lines.size()))) > 0;) {
        written += sent;
      }
      ASSERT_GT(written, 0);
      if (reset) ResetOnClose(writer.get());
    }
    const std::int64_t waited = NextClientWaitMs(2000);
    std::printf("next client served %lld ms after a %s writer\n", static_cast<long long>(waited),
                reset ? "reset" : "closed");
    EXPECT_GE(waited, 0);
  }
}

// Connections reset as they are made, faster than the backlog of 2 drains, can leave the server
// holding a connection whose peer exists nowhere; keepalive probes find it out within seconds.
TEST_F(DepartureTest, AConnectionWithoutAPeerIsClosedWithinSeconds) {
  constexpr int kStormThreads = 50;
  constexpr int kStormMilliseconds = 10000;
  std::atomic<int> connects{0};
  const std::int64_t deadline = NowMilliseconds() + kStormMilliseconds;
  std::vector<ProgramThread> storm;
  for (int t = 0; t < kStormThreads; ++t) {
    storm.emplace_back([&] {
      while (NowMilliseconds() < deadline) {
        // Bounded, so that the storm ends on time even while SYNs are being dropped.
        Socket visitor = OpenLoopbackConnection(kPort, 2000);
        if (!visitor.valid()) continue;
        ResetOnClose(visitor.get());
        ++connects;
      }
    });
  }
  for (ProgramThread& thread : storm) thread.Join();
  const std::int64_t waited = NextClientWaitMs(20'000);
  std::printf("after %d reset connects, the next client was served in %lld ms\n", connects.load(),
              static_cast<long long>(waited));
  EXPECT_GE(waited, 0);
}

}  // namespace
