/*
 * Runs a table of lines through IsCrossProtocolLine, which must tell what an HTTP client sends
 * from the commands of the study's own protocol.
 */
#include "server/cross_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CrossProtocolTest, RecognisesCrossProtocolLines) {
  struct Case {
    std::string line;
    bool cross_protocol;
  };
  // Near misses pin the rule. POST and Host: count only at the very start and in this case, and
  // POST only as a whole word. A request line needs a word, a target and a version that ends the
  // line, so a trailing space or "1.1x" fails, while extra words in between do not matter.
  const Case cases[] = {
      {"POST / HTTP/1.1", true},
      {"POST", true},
      {"Host: 127.0.0.1:8767", true},
      {"Host:", true},
      {"GET / HTTP/1.1", true},
      {"goto /x HTTP/1.1", true},
      {"status / HTTP/1.0", true},
      {"ping /favicon.ico HTTP/2", true},
      {"post /", false},
      {"POSTx", false},
      {"goto Host:", false},
      {" POST", false},
      {"ping", false},
      {"", false},
      {"goto 2024-03-08T09:15:00 / HTTP/1.1", true},
      {"goto a b HTTP/1.1", true},
      {"GET  / HTTP/1.1", true},
      {"a b c d /x HTTP/1.0", true},
      {"goto 2024-01-05T10:30:00", false},
      {"goto 2024-01-05T10:30:00Z", false},
      {"goto 2024-01-05T10:30:00.250", false},
      {"goto 2024-01-05T10:30:00 HTTP/1.1x", false},
      {"goto x HTTP/", false},
      {"goto x HTTP/1.1x", false},
      {"goto  HTTP/1.1", false},
      {" / HTTP/1.1", false},
      {"goto x http/1.1", false},
      {"goto / HTTP/1.1 ", false},
      {"/x HTTP/1.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCrossProtocolLine(c.line), c.cross_protocol) << c.line;
}

}  // namespace
