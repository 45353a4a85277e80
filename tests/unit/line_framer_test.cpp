#include "server/line_framer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "server/answer_lines.h"
#include "shared/shared_state.h"

namespace {

struct Framed {
  std::vector<std::string> lines;
  bool too_long = false;
  bool operator==(const Framed&) const = default;
};

// Feeds the chunks in turn and collects every line the framer hands out.
Framed Frame(const std::vector<std::string>& chunks) {
  LineFramer framer;
  Framed framed;
  for (const std::string& chunk : chunks) {
    framer.Append(chunk);
    std::string_view line;
    LineFramer::Next next;
    while ((next = framer.NextLine(line)) == LineFramer::Next::kLine) framed.lines.emplace_back(line);
    framer.DiscardConsumed();
    if (next == LineFramer::Next::kTooLong) {
      framed.too_long = true;
      return framed;
    }
  }
  return framed;
}

TEST(LineFramerTest, CutsLines) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  const std::string long_line(1500, 'x');
  const Case cases[] = {
      {{"ping\n"}, {"ping"}},
      {{"ping\r\n"}, {"ping"}},
      {{"ping\r\r\n"}, {"ping\r"}},
      {{"\n"}, {""}},
      {{"\r\n"}, {""}},
      {{"\r"}, {}},
      {{"pi", "ng\n"}, {"ping"}},
      {{"ping\r", "\n"}, {"ping"}},
      {{"ping\nstatus\nhello\n"}, {"ping", "status", "hello"}},
      {{"ping\nsta", "tus\n"}, {"ping", "status"}},
      {{"ping\ntrailing without end"}, {"ping"}},
      {{long_line.substr(0, 512), long_line.substr(512, 512), long_line.substr(1024) + "\n"}, {long_line}},
      {{"a\rb\n"}, {"a\rb"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Frame(c.chunks), Framed{c.lines}) << "first chunk: " << c.chunks.front();
}

// No line over the bound is handed out, whether it comes in one piece, with its line end later,
// or in the server's 512-byte chunks; a line of exactly the bound is.
TEST(LineFramerTest, BoundsEveryLineExactlyHoweverItArrives) {
  const std::string at_bound(kMaxRequestLineBytes, 'x');
  const std::string over_bound(kMaxRequestLineBytes + 1, 'x');
  auto in_chunks = [](const std::string& bytes) {
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < bytes.size(); at += 512) chunks.push_back(bytes.substr(at, 512));
    return chunks;
  };
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    Framed framed;
  };
  const Case cases[] = {
      {"at the bound, whole", {at_bound + "\nping\n"}, {{at_bound, "ping"}, false}},
      {"at the bound, end later", {at_bound, "\nping\n"}, {{at_bound, "ping"}, false}},
      {"at the bound, in chunks", in_chunks(at_bound + "\nping\n"), {{at_bound, "ping"}, false}},
      {"at the bound with its \\r", {at_bound.substr(1) + "\r\n"}, {{at_bound.substr(1)}, false}},
      {"one over, whole", {"ping\n" + over_bound + "\nping\n"}, {{"ping"}, true}},
      {"one over, end later", {over_bound, "\n"}, {{}, true}},
      {"one over, in chunks", in_chunks(over_bound + "\n"), {{}, true}},
      {"256 over, whole", {std::string(kMaxRequestLineBytes + 256, 'x') + "\n"}, {{}, true}},
      {"one over, unfinished", {over_bound}, {{}, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(Frame(c.chunks), c.framed) << c.name;
}

// The server's step: the replies to the lines received in one buffer, and the verdict; a line that
// closes the connection still lets the replies due before it leave, and nothing after it acts.
TEST(AnswerLinesTest, AnswersEachCompleteLineAndSaysWhenToClose) {
  struct Case {
    std::vector<std::string> chunks;
    std::string replies;
    bool closes;
  };
  const Case cases[] = {
      {{"ping\nping\n"}, "ok pong\nok pong\n", false},
      {{"pi", "ng\nhel", "lo\n"}, "ok pong\nok name=SierraChart v=1 caps=goto,power\n", false},
      {{"ping\nGET / HTTP/1.1\nping\n"}, "ok pong\n", true},
      {{"ping\ngoto /x HTTP/1.1\r\nHost: x\r\n\r\n"}, "ok pong\n", true},
      {{"ping\ngoto 2024-03-08T09:15:00 / HTTP/1.1\r\nHost: 127.0.0.1:8767\r\n\r\n"}, "ok pong\n", true},
      {{"ping\n" + std::string(kMaxRequestLineBytes + 1, 'x') + "\nping\n"}, "ok pong\n", true},
  };
  for (const Case& c : cases) {
    LineFramer framer;
    MoveWait wait;
    std::string replies;
    bool closed = false;
    for (const std::string& chunk : c.chunks) {
      framer.Append(chunk);
      if (AnswerLines(framer, replies, wait) == ConnectionVerdict::kClose) {
        closed = true;
        break;
      }
    }
    EXPECT_EQ(replies, c.replies) << c.chunks.front().substr(0, 40);
    EXPECT_EQ(closed, c.closes) << c.chunks.front().substr(0, 40);
  }
}

// What curl sends for -X 'goto 2024-03-08T09:15:00': the goto within is not carried out.
TEST(AnswerLinesTest, AnHttpRequestWhoseMethodIsAGotoStoresNothing) {
  LineFramer framer;
  MoveWait wait;
  std::string replies;
  const std::string request =
      "goto 2024-03-08T09:15:00 / HTTP/1.1\r\nHost: 127.0.0.1:8767\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n";
  framer.Append(request);
  EXPECT_EQ(AnswerLines(framer, replies, wait), ConnectionVerdict::kClose);
  EXPECT_EQ(replies, "");
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  EXPECT_EQ(shared_state.progress.queued, 0u);
  EXPECT_EQ(shared_state.pending_target, "");
}

}  // namespace
