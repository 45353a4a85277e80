// The built library hands its one connection from client to client: each client ends in one of
// the ways a client can, the next connects at once or a little later, and must be served. Under
// Wine a server that waits for readiness records on its listener has been seen to stop
// accepting in such a loop: a connect that lands just as it accepts leaves it a false
// announcement, and when no client comes for a while after that, the next one is never
// announced. A client that comes soon after is only served late, so some pauses are long; the
// loop runs beside busy threads. It times nothing: a reply that does not come within
// kReplyWaitMs is a server that stopped accepting.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "line_client/line_client.h"
#include "platform/client_sockets.h"
#include "platform/monotonic_clock.h"
#include "platform/program_thread.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kHandover);
constexpr int kCycles = 300;
constexpr std::uint32_t kSeed = 20240205;
// Far past any reply on a loaded machine; a server that stopped accepting never answers.
constexpr int kReplyWaitMs = 5000;
// "At once" is any moment within this of the previous client's end, so that over the cycles a
// connect falls on each step of the server's return to its listener.
constexpr int kAtOnceMostMicroseconds = 1000;
constexpr int kSoonMostMs = 50;
constexpr int kLaterFewestMs = 101;
constexpr int kLaterMostMs = 200;
constexpr int kBusyThreads = 4;
const std::string kPing = "ping\n";
const std::string kPong = "ok pong\n";

enum class Ending {
  kGraceful,    // closes after its reply
  kReset,       // closes with SO_LINGER of 0 after its reply
  kHalfClosed,  // sends a line, shuts down its sending side, and reads its reply to the end
  kQueued,      // one queued behind it sends a line and closes, then it closes
};
constexpr Ending kEndings[] = {Ending::kGraceful, Ending::kReset, Ending::kHalfClosed, Ending::kQueued};

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::kGraceful: return "a graceful close";
    case Ending::kReset: return "a reset";
    case Ending::kHalfClosed: return "a half-close";
    case Ending::kQueued: return "a close while queued";
  }
  return "?";
}

// Keeps processors busy for as long as it lives.
class BusyThreads {
 public:
  explicit BusyThreads(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        std::uint64_t spins = 0;
        while (!stop_.load(std::memory_order_relaxed)) ++spins;
        spun_.fetch_add(spins, std::memory_order_relaxed);
      });
    }
  }
  BusyThreads(const BusyThreads&) = delete;
  BusyThreads& operator=(const BusyThreads&) = delete;
  ~BusyThreads() {
    stop_ = true;
    for (ProgramThread& thread : threads_) thread.Join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> spun_{0};  // keeps the loops from being optimised away
  std::vector<ProgramThread> threads_;
};

// Spins below a millisecond, where a sleep on Windows does not sleep at all.
void Pause(int microseconds) {
  if (microseconds >= 1000) {
    SleepMilliseconds(microseconds / 1000);
    return;
  }
  const auto until = MonotonicClock::now() + std::chrono::microseconds(microseconds);
  while (MonotonicClock::now() < until) {
  }
}

// What arrives until `expected` has come whole (with `to_the_end`, until the connection ends),
// or kReplyWaitMs pass.
std::string Read(SocketHandle connection, const std::string& expected, bool to_the_end) {
  const std::int64_t deadline = NowMilliseconds() + kReplyWaitMs;
  std::string received;
  char chunk[256];
  while ((to_the_end || received.size() < expected.size()) && NowMilliseconds() < deadline) {
    const WaitResult wait = WaitReadable(connection, static_cast<int>(deadline - NowMilliseconds()));
    if (wait == WaitResult::kTimedOut) continue;
    const int got = wait == WaitResult::kReady ? ReceiveSome(connection, chunk, sizeof chunk) : -1;
    if (got <= 0) return received;
    received.append(chunk, static_cast<std::size_t>(got));
  }
  return to_the_end ? received + "(still open)" : received;
}

bool SendPing(SocketHandle connection) { return SendAll(connection, kPing.data(), static_cast<int>(kPing.size())); }

// A client connected and answered once.
Socket ServedClient() {
  Socket client = OpenLoopbackConnection(kPort, kReplyWaitMs);
  if (!client.valid()) {
    ADD_FAILURE() << "no connection";
    return client;
  }
  EXPECT_TRUE(SendPing(client.get()));
  EXPECT_EQ(Read(client.get(), kPong, false), kPong) << "not served";
  return client;
}

void End(Socket& client, Ending ending) {
  switch (ending) {
    case Ending::kGraceful: break;
    case Ending::kReset: ResetOnClose(client.get()); break;
    case Ending::kHalfClosed:
      ASSERT_TRUE(SendPing(client.get()));
      ASSERT_TRUE(ShutdownSending(client.get()));
      EXPECT_EQ(Read(client.get(), kPong, true), kPong);
      break;
    case Ending::kQueued: {
      const Socket queued = OpenLoopbackConnection(kPort, kReplyWaitMs);
      ASSERT_TRUE(queued.valid());
      ASSERT_TRUE(SendPing(queued.get()));
      break;
    }
  }
  client.Close();
}

class HandoverTest : public StudyTest {};

TEST_F(HandoverTest, EveryNextClientIsServed) {
  Regular(AddChart(kPort));
  ASSERT_EQ(LineClient(kPort).Ask("ping"), "ok pong");  // listening
  const BusyThreads busy(kBusyThreads);
  std::mt19937 random(kSeed);
  const auto pick = [&random](int fewest, int most) {
    return fewest + static_cast<int>(random() % static_cast<std::uint32_t>(most - fewest + 1));
  };
  Socket client = ServedClient();
  std::string before;  // the cycle before, whose connect may have left the server a false announcement
  for (int cycle = 0; cycle < kCycles && !HasFailure(); ++cycle) {
    const Ending ending = kEndings[random() % std::size(kEndings)];
    int pause_us = 0;
    switch (random() % 4) {
      case 0:
      case 1: pause_us = pick(0, kAtOnceMostMicroseconds - 1); break;
      case 2: pause_us = 1000 * pick(1, kSoonMostMs); break;
      default: pause_us = 1000 * pick(kLaterFewestMs, kLaterMostMs); break;
    }
    const std::string this_cycle =
        EndingName(ending) + std::string(", then the next client after ") + std::to_string(pause_us) + " us";
    SCOPED_TRACE("cycle " + std::to_string(cycle) + " of seed " + std::to_string(kSeed) + ": " + this_cycle +
                 " (the cycle before: " + before + ")");
    before = this_cycle;
    End(client, ending);
    Pause(pause_us);
    client = ServedClient();
  }
}

}  // namespace
