/*
 * Checks that ReadTarget splits a date and time text into six integers and returns how many it
 * read before the first mismatch.
 */
#include "study/target_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(TargetReaderTest, ReadsLikePercentD) {
  struct Case {
    std::string text;
    int read;
    TargetFields fields;
  };
  // Calendar ranges are not checked: February 29 of 2023 and hour -1 both read in full. In
  // "2024--01" the second dash is a sign, giving month -1. The NUL row splits its literal because
  // "\000" would be one octal escape.
  const Case cases[] = {
      {"2024-01-05T10:30:00", 6, {2024, 1, 5, 10, 30, 0}},
      {"2024-01-05T10:30:00Z", 6, {2024, 1, 5, 10, 30, 0}},
      {"2024-01-05T10:30:00.250", 6, {2024, 1, 5, 10, 30, 0}},
      {"  2024- 1-\t5T 10: 30:\n0", 6, {2024, 1, 5, 10, 30, 0}},
      {"+2024-+01-05T-1:30:00", 6, {2024, 1, 5, -1, 30, 0}},
      {"-0001-12-31T00:00:00", 6, {-1, 12, 31, 0, 0, 0}},
      {"2023-02-29T00:00:00", 6, {2023, 2, 29, 0, 0, 0}},
      {"2147483647-1-1T0:0:-2147483648", 6, {2147483647, 1, 1, 0, 0, -2147483648}},
      {"2024-01-05T10:30", 5, {2024, 1, 5, 10, 30, 0}},
      {"2024-01-05 10:30:00", 3, {2024, 1, 5, 0, 0, 0}},
      {"2024-01-05t10:30:00", 3, {2024, 1, 5, 0, 0, 0}},
      {"2147483648-01-05T10:30:00", 0, {}},
      {"2024-01-05T10:30:99999999999", 5, {2024, 1, 5, 10, 30, 0}},
      {"2024 -01-05T10:30:00", 1, {2024, 0, 0, 0, 0, 0}},
      {"2024--01-05T10:30:00", 6, {2024, -1, 5, 10, 30, 0}},
      {"2024-+-01", 1, {2024, 0, 0, 0, 0, 0}},
      {"", 0, {}},
      {"tomorrow", 0, {}},
      {"-", 0, {}},
      {std::string("2024-01-05T10:30:\0" "00", 20), 5, {2024, 1, 5, 10, 30, 0}},
  };
  for (const Case& c : cases) {
    // Declared anew for each row, since the fields after a mismatch are expected to be zero.
    TargetFields fields;
    EXPECT_EQ(ReadTarget(c.text, fields), c.read) << c.text;
    const TargetFields& want = c.fields;
    EXPECT_EQ((std::array{fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second}),
              (std::array{want.year, want.month, want.day, want.hour, want.minute, want.second}))
        << c.text;
  }
}

}  // namespace
