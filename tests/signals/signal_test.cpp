// A signal that lands on the server thread while it waits: the wait is made again, and the
// client it serves, and the next, are served on. POSIX only: it sends the process a signal whose
// handler asks for no restart, so the thread's blocking call comes back with EINTR.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <unistd.h>

#include <atomic>

#include "line_client/line_client.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kSignals);

std::atomic<int> signals_handled{0};

void CountSignal(int) { signals_handled.fetch_add(1); }

class SignalTest : public StudyTest {
 protected:
  void SetUp() override {
    StudyTest::SetUp();
    struct sigaction action {};
    action.sa_handler = &CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: an interrupted call fails with EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous_action_), 0);
  }

  void TearDown() override {
    sigaction(SIGUSR1, &previous_action_, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &usr1_, nullptr);
    StudyTest::TearDown();
  }

  // The server thread was started by this thread, with SIGUSR1 still open: blocked here, the
  // process's SIGUSR1 can only land on the server thread.
  void KeepSignalsForTheServerThread() {
    sigemptyset(&usr1_);
    sigaddset(&usr1_, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1_, nullptr), 0);
  }

  // Signals the process `count` times while the server thread sleeps in its wait.
  static void InterruptTheServerThread(int count) {
    const int before = signals_handled.load();
    for (int sent = 0; sent < count; ++sent) {
      SleepMilliseconds(20);  // back in its wait
      ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
    }
    const std::int64_t until = NowMilliseconds() + 3000;
    while (signals_handled.load() < before + count && NowMilliseconds() < until) SleepMilliseconds(1);
    EXPECT_EQ(signals_handled.load(), before + count);
  }

  struct sigaction previous_action_ {};
  sigset_t usr1_{};
};

TEST_F(SignalTest, AWaitInterruptedBySignalsIsMadeAgain) {
  SimChart& chart = AddChart(kPort);
  Regular(chart);
  KeepSignalsForTheServerThread();

  // The connection's wait for the next line.
  LineClient client(kPort);
  ASSERT_EQ(client.Ask("ping"), "ok pong");
  InterruptTheServerThread(3);
  EXPECT_EQ(client.Ask("ping"), "ok pong");  // the same connection: its wait did not fail

  // The listener's wait for the next client.
  client.Close();
  SleepMilliseconds(50);
  InterruptTheServerThread(3);
  EXPECT_EQ(LineClient(kPort).Ask("ping"), "ok pong");
  Final(chart);
}

}  // namespace
