// The command server over real TCP, started as the host starts it: a regular call of the study.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "line_client/line_client.h"
#include "protocol/line_bounds.h"
#include "shared/shared_state.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kServerProtocol);

std::string Pending() {
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  return shared_state.pending_target;
}

class LineProtocolTest : public StudyTest {
 protected:
  void SetUp() override {
    StudyTest::SetUp();
    Regular(AddChart(kPort));
  }
};

TEST_F(LineProtocolTest, RepliesToEachRequestLine) {
  struct Case {
    std::string request;  // sent with "\n"
    std::string reply;    // received without its "\n"
  };
  const Case cases[] = {
      {"ping", "ok pong"},
      {"ping with words", "ok pong"},
      {"hello", "ok name=SierraChart v=1 caps=goto,power"},
      {"status", "ok time=? replay=off"},
      {"power", "ok"},
      {"power on", "ok"},
      {"goto 2024-01-05T10:30:00", "ok"},
      {"", "err unknown command: "},
      {" ping", "err unknown command: "},
      {"PING", "err unknown command: PING"},
      {"ping\tx", "err unknown command: ping\tx"},
      {"ping\r", "ok pong"},
      {"ping\r\r", "err unknown command: ping\r"},
      {"GET /", "err unknown command: GET"},
      {"progress", "ok queued=1 settled=0 outcome=none time=? replay=off"},
  };
  LineClient client(kPort);
  ASSERT_TRUE(client.connected());
  for (const Case& c : cases) EXPECT_EQ(client.Ask(c.request), c.reply) << "request: " << c.request;
}

TEST_F(LineProtocolTest, GotoQueuesTheLastArgumentWhole) {
  LineClient client(kPort);
  EXPECT_EQ(client.Ask("goto 2024-01-05T10:30:00"), "ok");
  EXPECT_EQ(client.Ask("goto  with blanks\r\r"), "ok");
  EXPECT_EQ(Pending(), " with blanks\r");
  EXPECT_EQ(client.Ask("goto"), "ok");
  EXPECT_EQ(Pending(), "");
}

TEST_F(LineProtocolTest, FramesTheByteStream) {
  struct Case {
    std::vector<std::string> writes;
    std::vector<std::string> replies;
  };
  const std::string long_word(1500, 'w');
  const Case cases[] = {
      {{"pi", "ng\n"}, {"ok pong\n"}},
      {{"ping\r", "\n"}, {"ok pong\n"}},
      {{"ping\nhello\npower\n"}, {"ok pong\n", "ok name=SierraChart v=1 caps=goto,power\n", "ok\n"}},
      {{"\n", "\r\n"}, {"err unknown command: \n", "err unknown command: \n"}},
      {{long_word.substr(0, 700), long_word.substr(700) + "\n"}, {"err unknown command: " + long_word + "\n"}},
  };
  for (const Case& c : cases) {
    LineClient client(kPort);
    for (const std::string& write : c.writes) {
      client.Send(write);
      SleepMilliseconds(5);  // separate writes, separate segments
    }
    for (const std::string& reply : c.replies) EXPECT_EQ(client.ReadLine(), reply) << "first write: " << c.writes[0];
  }
}

TEST_F(LineProtocolTest, TheNextClientStartsWithAnEmptyBuffer) {
  {
    LineClient first(kPort);
    first.Send("ping\nstat");  // the unfinished line goes with the connection
    EXPECT_EQ(first.ReadLine(), "ok pong\n");
  }
  LineClient second(kPort);
  EXPECT_EQ(second.Ask("us"), "err unknown command: us");
}

TEST_F(LineProtocolTest, AClientWaitingInTheBacklogIsServedWhenTheFirstLeaves) {
  auto first = std::make_unique<LineClient>(kPort);
  EXPECT_EQ(first->Ask("ping"), "ok pong");
  LineClient second(kPort);
  second.Send("hello\nping\n");
  EXPECT_EQ(second.ReadLine(200), "");  // not served while the first is
  first.reset();
  EXPECT_EQ(second.ReadLine(), "ok name=SierraChart v=1 caps=goto,power\n");
  EXPECT_EQ(second.ReadLine(), "ok pong\n");
}

TEST_F(LineProtocolTest, ALineOverTheBoundClosesOnlyThatConnection) {
  {
    LineClient client(kPort);
    const std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 17; ++i) client.Send(chunk);  // 1 MiB + 64 KiB, no line end
    EXPECT_TRUE(client.ClosedByServer());
  }
  LineClient next(kPort);
  EXPECT_EQ(next.Ask("ping"), "ok pong");
}

// The bound holds for a line that ends, however it arrives: one of exactly the bound is answered
// in one write, in pieces, or with its last byte or its line end a moment later; one a little
// longer is not, in one write or with its line end a moment later.
TEST_F(LineProtocolTest, TheLineBoundIsExactHoweverTheLineArrives) {
  const std::string at_bound(kMaxRequestLineBytes, 'x');
  const std::string over_bound(kMaxRequestLineBytes + 256, 'x');
  struct Way {
    const char* name;
    std::vector<std::size_t> cuts;  // where the writes part, each a moment after the one before
  };
  std::vector<std::size_t> pieces;
  for (std::size_t at = 256 * 1024; at < kMaxRequestLineBytes; at += 256 * 1024) pieces.push_back(at);
  const Way ways[] = {
      {"in one write", {}},
      {"in 256 KiB pieces", pieces},
      {"its first byte alone, then the rest", {1}},
      {"its last byte a moment later", {kMaxRequestLineBytes - 1}},
      {"its line end a moment later", {kMaxRequestLineBytes}},
  };
  const std::string request = at_bound + "\nping\n";
  for (const Way& way : ways) {
    LineClient client(kPort);
    std::size_t from = 0;
    for (const std::size_t cut : way.cuts) {
      client.Send(request.substr(from, cut - from));
      SleepMilliseconds(10);
      from = cut;
    }
    client.Send(request.substr(from));
    EXPECT_EQ(client.ReadLine(), "err unknown command: " + at_bound + "\n") << way.name;
    EXPECT_EQ(client.ReadLine(), "ok pong\n") << way.name;
  }
  for (const bool end_later : {false, true}) {
    LineClient client(kPort);
    client.Send("ping\n" + over_bound + (end_later ? "" : "\nping\n"));
    if (end_later) {
      SleepMilliseconds(10);
      client.Send("\nping\n");
    }
    EXPECT_EQ(client.ReadLine(), "ok pong\n") << end_later;
    EXPECT_TRUE(client.ClosedByServer()) << end_later;
  }
}

// Whatever the method word, as `curl -X goto http://127.0.0.1:8767/x` would send it: no reply,
// nothing queued, nothing after it read; replies due before it still leave.
TEST_F(LineProtocolTest, WebRequestsAreClosedWithoutAnyEffect) {
  const std::string requests[] = {
      "POST / HTTP/1.1\r\nHost: 127.0.0.1:21010\r\nContent-Length: 30\r\n\r\ngoto 2024-01-05T10:30:00\n",
      "POST\ngoto 2024-01-05T10:30:00\n",
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:21010\r\n\r\ngoto 2024-01-05T10:30:00\n",
      "goto /x HTTP/1.1\r\nHost: 127.0.0.1:21010\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n",
  };
  for (const std::string& request : requests) {
    LineClient client(kPort);
    client.Send(request);
    EXPECT_TRUE(client.ClosedByServer()) << request;
  }
  EXPECT_EQ(Pending(), "");
  LineClient client(kPort);
  client.Send("ping\nGET /x HTTP/1.1\r\nping\n");
  EXPECT_EQ(client.ReadLine(), "ok pong\n");
  EXPECT_TRUE(client.ClosedByServer());
}

// Nagle's algorithm would hold the second reply until the client's delayed ACK, about 40 ms.
TEST_F(LineProtocolTest, TwoLinesInOneWriteAreAnsweredWithoutAStall) {
  LineClient client(kPort);
  std::vector<std::int64_t> batch_ms;
  for (int batch = 0; batch < 15; ++batch) {
    const std::int64_t start = NowMilliseconds();
    client.Send("ping\nping\n");
    ASSERT_EQ(client.ReadLine(), "ok pong\n");
    ASSERT_EQ(client.ReadLine(), "ok pong\n");
    batch_ms.push_back(NowMilliseconds() - start);
  }
  std::nth_element(batch_ms.begin(), batch_ms.begin() + std::ssize(batch_ms) / 2, batch_ms.end());
  EXPECT_LT(batch_ms[batch_ms.size() / 2], 20);
}

}  // namespace
