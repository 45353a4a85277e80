/*
 * Runs ReadMoveWait over a table of request lines, checking whether it reports a wait and which
 * length it writes.
 */
#include "server/move_wait.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only "progress", one blank and 1 to 6 digits naming at least 1 ms make a reply wait.
TEST(MoveWaitTest, ReadsTheWaitOfAProgressRequest) {
  struct Case {
    std::string line;
    int milliseconds;  // -1: answered at once
  };
  // Up to six digits, a value above 60000 is capped, not refused, so 999999 gives 60000; a seventh
  // digit refuses the request. Leading zeros count as digits.
  const Case cases[] = {
      {"progress 1", 1},           {"progress 500", 500},         {"progress 60000", 60000},
      {"progress 60001", 60000},   {"progress 999999", 60000},    {"progress 000250", 250},
      {"progress", -1},            {"progress 0", -1},            {"progress 000000", -1},
      {"progress ", -1},           {"progress 1234567", -1},      {"progress  5", -1},
      {"progress 5 ", -1},         {"progress -5", -1},           {"progress +5", -1},
      {"progress 5ms", -1},        {"progress\t5", -1},           {"progressive 5", -1},
      {"Progress 5", -1},          {"status 5", -1},
  };
  for (const Case& c : cases) {
    int milliseconds = -1;
    EXPECT_EQ(ReadMoveWait(c.line, milliseconds), c.milliseconds >= 0) << c.line;
    // After a refusal, the content of the output variable is left unchecked.
    if (c.milliseconds >= 0) {
      EXPECT_EQ(milliseconds, c.milliseconds) << c.line;
    }
  }
}

}  // namespace
