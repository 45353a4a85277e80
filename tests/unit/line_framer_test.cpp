#include "server/line_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the chunks in turn and collects every line the framer hands out.
std::vector<std::string> Lines(const std::vector<std::string>& chunks) {
  LineFramer framer;
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks) {
    AppendReceived(framer, chunk);
    std::string_view line;
    while (NextLine(framer, line)) lines.emplace_back(line);
    DiscardConsumed(framer);
  }
  return lines;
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
  for (const Case& c : cases) EXPECT_EQ(Lines(c.chunks), c.lines) << "first chunk: " << c.chunks.front();
}

TEST(LineFramerTest, BoundsAnUnfinishedLine) {
  LineFramer framer;
  AppendReceived(framer, std::string(kMaxLineBytes, 'x'));
  EXPECT_FALSE(LineTooLong(framer));
  AppendReceived(framer, "x");
  std::string_view line;
  EXPECT_FALSE(NextLine(framer, line));
  EXPECT_TRUE(LineTooLong(framer));
}

TEST(LineFramerTest, ALongLineThatEndsIsStillALine) {
  LineFramer framer;
  AppendReceived(framer, std::string(kMaxLineBytes, 'x') + "\nping\n");
  std::string_view line;
  ASSERT_TRUE(NextLine(framer, line));
  EXPECT_EQ(line.size(), kMaxLineBytes);
  ASSERT_TRUE(NextLine(framer, line));
  EXPECT_EQ(line, "ping");
  DiscardConsumed(framer);
  EXPECT_FALSE(LineTooLong(framer));
}

TEST(LineFramerTest, RecognisesCrossProtocolLines) {
  struct Case {
    std::string line;
    bool cross_protocol;
  };
  const Case cases[] = {
      {"POST / HTTP/1.1", true}, {"POST", true},      {"Host: 127.0.0.1:8767", true}, {"Host:", true},
      {"GET / HTTP/1.1", false}, {"post /", false},   {"POSTx", false},               {"goto Host:", false},
      {" POST", false},          {"ping", false},     {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCrossProtocolLine(c.line), c.cross_protocol) << c.line;
}

}  // namespace
