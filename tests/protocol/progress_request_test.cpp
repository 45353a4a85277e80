// "progress MS" as the study reads it and the clients write it, against the shared table.

#include "protocol/progress_request.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_table.h"

namespace {

TEST(ProgressRequestTest, ReadsEveryLineOfTheTableAsItSays) {
  const auto rows = ReadCaseTable("progress_requests.tsv");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    const std::string& line = row[0];
    const std::string& reading = row[1];
    int milliseconds = -1;
    const bool accepted = ReadProgressRequest(line, milliseconds);
    if (reading == "refused") {
      EXPECT_FALSE(accepted) << line;
      continue;
    }
    ASSERT_TRUE(reading == "accepted" || reading == "capped") << reading;
    EXPECT_TRUE(accepted) << line;
    EXPECT_EQ(milliseconds, std::stoi(row[2])) << line;
    EXPECT_EQ(reading == "capped", std::stoi(line.substr(line.find(' ') + 1)) > kLongestProgressWaitMilliseconds)
        << line;
  }
}

// What the clients write is read back as the wait they asked for, brought into 1 ms to the cap.
TEST(ProgressRequestTest, WritesTheWaitItIsGivenWithinTheCap) {
  const struct {
    int milliseconds;
    const char* request;
  } kCases[] = {
      {1, "progress 1"},           {250, "progress 250"}, {60000, "progress 60000"}, {60001, "progress 60000"},
      {1000000, "progress 60000"}, {0, "progress 1"},     {-5, "progress 1"},
  };
  for (const auto& c : kCases) {
    const std::string request = ProgressRequest(c.milliseconds);
    EXPECT_EQ(request, c.request) << c.milliseconds;
    int read = 0;
    EXPECT_TRUE(ReadProgressRequest(request, read)) << request;
    EXPECT_EQ(ProgressRequest(read), request);
  }
}

}  // namespace
