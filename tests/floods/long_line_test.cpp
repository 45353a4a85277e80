// A client that streams without ever ending its line: the server closes that connection at the
// line bound instead of buffering all of it, and serves the next client.

#include <gtest/gtest.h>

#include "line_client/line_client.h"
#include "server/line_framer.h"
#include "support/stress_support.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kLongLine);
constexpr std::int64_t kStreamBytes = std::int64_t{64} << 20;
// The bound plus what the two sockets' buffers can hold; far short of the whole stream.
constexpr std::int64_t kMostTakenBytes = std::int64_t{32} << 20;

class LongLineTest : public StudyTest {};

TEST_F(LongLineTest, AStreamWithoutLineEndIsClosedAtTheBound) {
  Regular(AddChart(kPort));
  ASSERT_TRUE(LineClient(kPort).connected());
  const std::int64_t taken = StreamWithoutLineEnd(kPort, kStreamBytes, [] {});
  EXPECT_GT(taken, static_cast<std::int64_t>(kMaxRequestLineBytes));
  EXPECT_LT(taken, kMostTakenBytes);

  LineClient next(kPort);
  EXPECT_EQ(next.Ask("ping"), "ok pong");
}

// However its bytes arrive, a line of exactly the bound is still read to its end and answered.
TEST_F(LongLineTest, ALineOfExactlyTheBoundIsAnswered) {
  Regular(AddChart(kPort));
  LineClient client(kPort);
  const std::string word(kMaxRequestLineBytes, 'x');
  ASSERT_TRUE(client.Send(word));
  SleepMilliseconds(100);  // all of it received before its line end comes
  ASSERT_TRUE(client.Send("\nping\n"));
  EXPECT_EQ(client.ReadLine(10'000), "err unknown command: " + word + "\n");
  EXPECT_EQ(client.ReadLine(), "ok pong\n");
}

}  // namespace
