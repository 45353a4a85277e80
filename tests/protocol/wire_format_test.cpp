// The wire format both sides share: the goto target's reading, the status, progress and info texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/date_time_fields.h"
#include "protocol/info_text.h"
#include "protocol/progress_text.h"
#include "protocol/status_text.h"
#include "protocol/target_reader.h"
#include "protocol/wire_words.h"
#include "support/case_table.h"

namespace {

// Splits a comma-separated table column into its words, for comparison with the lists ReadInfo
// gives. An empty column gives no words at all, not one empty word, and a comma at the very end
// adds none either; an empty item between two commas is kept as an empty word.
std::vector<std::string> ListFrom(const std::string& list) {
  std::vector<std::string> words;
  for (std::size_t start = 0; start < list.size();) {
    // find returns npos for the last word; min turns that into the list's length, so the
    // arithmetic below stays in range. For "ping,goto" the commas are taken at 4 and then 9, start
    // moves 0, 5, 10, and 10 ends the loop.
    const std::size_t comma = std::min(list.find(',', start), list.size());
    words.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return words;
}

// Reads up to six comma-separated numbers as year, month, day, hour, minute and second. Nothing is
// checked against a calendar, so a month of 13 comes through unchanged, which the calendar test
// relies on. An item that is not a number makes stoll throw, which fails the test that asked.
DateTimeFields FieldsFrom(const std::string& list) {
  DateTimeFields fields;
  // The order of these pointers is the order of the numbers in the tables' columns; changing one
  // without the other would put values in the wrong fields.
  std::int32_t* const in_order[] = {&fields.year, &fields.month,  &fields.day,
                                    &fields.hour, &fields.minute, &fields.second};
  std::size_t start = 0;
  for (std::int32_t* field : in_order) {
    // A short list is allowed: the fields it does not reach keep the values a new DateTimeFields
    // has.
    if (start >= list.size()) break;
    const std::size_t comma = list.find(',', start);
    *field = static_cast<std::int32_t>(std::stoll(list.substr(start, comma - start)));
    // After the last number start is set to the list's length, so the next pass breaks out. For
    // "2024,1" start goes 0, 5, 6, and the day and everything after it stay untouched.
    start = comma == std::string::npos ? list.size() : comma + 1;
  }
  return fields;
}

// Columns are the target text, how many numbers ReadTarget should count in it, and the fields it
// should leave. Rows that stop early list fewer numbers, so the comparison also requires the
// unread fields to hold their initial values.
TEST(TargetReader, ReadsEveryRowOfTheSharedTable) {
  const auto rows = ReadCaseTable("goto_targets.tsv");
  // A table that came back empty or cut short would let the loop pass with little or nothing
  // checked.
  ASSERT_GT(rows.size(), 10u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u) << row[0];
    DateTimeFields fields;
    EXPECT_EQ(ReadTarget(row[0], fields).numbers, std::stoi(row[1])) << row[0];
    EXPECT_EQ(fields, FieldsFrom(row[2])) << row[0];
  }
}

// `end` is an offset into the text, one past the last digit read: 19 is the length of
// "2024-01-05T10:30:00", so whatever follows is left for the caller. A target that stops after
// four numbers reports its end in the same way, here 13.
TEST(TargetReader, EndsJustAfterTheSixthNumber) {
  DateTimeFields fields;
  EXPECT_EQ(ReadTarget("2024-01-05T10:30:00 replay=on", fields).end, 19u);
  EXPECT_EQ(ReadTarget("2024-01-05T10", fields).end, 13u);
}

// stopped_at depends on the kind of stop. A missing separator is reported where it should have
// stood, which may be the end of the text (13 for "2024-01-05T10"). A missing number is reported
// where the number should begin, before any blank or sign, so "2024-01- -x" gives 8. A number that
// is too large is reported at its first digit, after the blank and the plus sign: 7 in "2024-
// +99999999999-05". 2147483648 is one more than a 32-bit signed integer holds.
TEST(TargetReader, SaysWhyAndWhereItStopped) {
  struct Case {
    const char* text;
    TargetStop stop;
    std::size_t stopped_at;
  };
  const Case cases[] = {
      {"2024-01-05T10:30:00", TargetStop::kComplete, 0},
      {"2024-01-05 10:30:00", TargetStop::kNoSeparator, 10},
      {"2024-01-05T10", TargetStop::kNoSeparator, 13},
      {"2024-01-x", TargetStop::kNoNumber, 8},
      {"2024-01- -x", TargetStop::kNoNumber, 8},
      {"", TargetStop::kNoNumber, 0},
      {"2024- +99999999999-05", TargetStop::kNumberTooLarge, 7},
      {"2147483648-01-05", TargetStop::kNumberTooLarge, 0},
  };
  for (const Case& c : cases) {
    DateTimeFields fields;
    const TargetRead read = ReadTarget(c.text, fields);
    EXPECT_EQ(read.stop, c.stop) << c.text;
    EXPECT_EQ(read.stopped_at, c.stopped_at) << c.text;
  }
}

// Column one holds the fields as a comma list, column two the verdict; any word other than
// "exists" counts as a refusal.
TEST(CalendarDateTime, RefusesWhatNoCalendarHas) {
  const auto rows = ReadCaseTable("calendar_dates.tsv");
  ASSERT_GT(rows.size(), 20u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 2u) << row[0];
    EXPECT_EQ(IsCalendarDateTime(FieldsFrom(row[0])), row[1] == "exists") << row[0];
  }
}

// Every form of every text the study makes, byte for byte: clients written against the texts
// compare whole lines, so a read-back alone would let a change on both sides through.
TEST(WireFormat, MakesEveryTextByteForByte) {
  // The order of both lists matters: InfoText writes the words in the order given, and the
  // expected text below spells them out in that order.
  const ServerInfo host_info{"0.4.0",
                             "corvane-host.exe",
                             4242,
                             1,
                             {"ping", "hello", "status", "goto", "power", "progress", "info"},
                             {"progress", "progress-ms", "info"}};
  // The year takes at least four characters with its sign counted in, so 999 becomes "0999" and -1
  // becomes "-001", while 10000 and -292277 simply run wider. The progress rows with
  // 18446744073709551615 hold both counters to the full unsigned 64-bit range.
  const struct {
    std::string made;
    std::string bytes;
  } kCases[] = {
      {std::string(kPongReply), "ok pong"},
      {std::string(kHelloReply), "ok name=SierraChart v=1 caps=goto,power"},
      {std::string(kOkReply), "ok"},
      {std::string(kUnknownCommandPrefix) + "bogus", "err unknown command: bogus"},
      {std::string(kErrorPrefix), "err "},
      {NoPositionStatus(false).text, "time=? replay=off"},
      {NoPositionStatus(true).text, "time=? replay=on"},
      {kInitialStatus, "time=? replay=off"},
      {PositionStatus({2024, 1, 5, 10, 30, 0}).text, "time=2024-01-05T10:30:00 replay=on"},
      {PositionStatus({999, 2, 3, 4, 5, 6}).text, "time=0999-02-03T04:05:06 replay=on"},
      {PositionStatus({0, 1, 1, 0, 0, 0}).text, "time=0000-01-01T00:00:00 replay=on"},
      {PositionStatus({-1, 1, 2, 0, 0, 0}).text, "time=-001-01-02T00:00:00 replay=on"},
      {PositionStatus({-292277, 1, 2, 3, 4, 5}).text, "time=-292277-01-02T03:04:05 replay=on"},
      {PositionStatus({10000, 1, 1, 0, 0, 0}).text, "time=10000-01-01T00:00:00 replay=on"},
      {PositionStatus({294247, 12, 31, 23, 59, 59}).text, "time=294247-12-31T23:59:59 replay=on"},
      {PositionText({999, 2, 3, 4, 5, 6}), "0999-02-03T04:05:06"},
      {ProgressText({0, 0, MoveOutcome::kNone, {}}, NoPositionStatus(false).text),
       "queued=0 settled=0 outcome=none time=? replay=off"},
      {ProgressText({1, 0, MoveOutcome::kNone, {}}, NoPositionStatus(true).text),
       "queued=1 settled=0 outcome=none time=? replay=on"},
      {ProgressText({3, 3, MoveOutcome::kArrived, {}}, PositionStatus({2024, 1, 5, 10, 30, 0}).text),
       "queued=3 settled=3 outcome=arrived time=2024-01-05T10:30:00 replay=on"},
      {ProgressText({4, 4, MoveOutcome::kDropped, {}}, NoPositionStatus(true).text),
       "queued=4 settled=4 outcome=dropped time=? replay=on"},
      {ProgressText({18446744073709551615u, 18446744073709551614u, MoveOutcome::kArrived, {}},
                    PositionStatus({-1, 1, 2, 0, 0, 0}).text),
       "queued=18446744073709551615 settled=18446744073709551614 outcome=arrived time=-001-01-02T00:00:00 replay=on"},
      {InfoText(host_info),
       "version=0.4.0 process=corvane-host.exe pid=4242 charts=1 commands=ping,hello,status,goto,power,progress,info "
       "additions=progress,progress-ms,info"},
      {InfoText({"0.4.0", "Sierra Chart \xC3\xA9 100%.exe", 4294967295u, 0, {"ping"}, {}}),
       "version=0.4.0 process=Sierra%20Chart%20%C3%A9%20100%25.exe pid=4294967295 charts=0 commands=ping additions="},
      {InfoText({"", "a\tb=c\x7F", 0, 64, {}, {}}), "version= process=a%09b=c%7F pid=0 charts=64 commands= additions="},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.made, c.bytes);
}

TEST(StatusText, ReadsBackEveryTextTheStudyMakes) {
  struct Case {
    std::string text;
    bool has_position;
    DateTimeFields position;
  };
  // The years cover each width the writer can produce: padded, signed and padded, and wider than
  // four characters. The reader has to take all of them back to the same number.
  const Case made[] = {
      {NoPositionStatus(false).text, false, {}},
      {NoPositionStatus(true).text, false, {}},
      {PositionStatus({2024, 1, 5, 10, 30, 0}).text, true, {2024, 1, 5, 10, 30, 0}},
      {PositionStatus({999, 1, 1, 0, 0, 0}).text, true, {999, 1, 1, 0, 0, 0}},
      {PositionStatus({-1, 1, 2, 0, 0, 0}).text, true, {-1, 1, 2, 0, 0, 0}},
      {PositionStatus({-292277, 1, 2, 3, 4, 5}).text, true, {-292277, 1, 2, 3, 4, 5}},
      {PositionStatus({10000, 1, 1, 0, 0, 0}).text, true, {10000, 1, 1, 0, 0, 0}},
  };
  for (const Case& c : made) {
    const StudyStatus status = ReadStatus(c.text);
    EXPECT_TRUE(status.understood) << c.text;
    EXPECT_EQ(status.has_position, c.has_position) << c.text;
    // Checked for the "time=?" texts too: without a position the fields must still equal a fresh
    // DateTimeFields.
    EXPECT_EQ(status.position, c.position) << c.text;
  }
  EXPECT_STREQ(PositionStatus({-1, 1, 2, 0, 0, 0}).text, "time=-001-01-02T00:00:00 replay=on");
  // The constant and the function are separate sources of the same text, so they are held equal
  // here.
  EXPECT_STREQ(NoPositionStatus(false).text, kInitialStatus);
  EXPECT_EQ(PositionText({999, 2, 3, 4, 5, 6}), "0999-02-03T04:05:06");
}

// The status reader is stricter than the goto reader: ReadTarget passes over a blank and a plus
// sign before a number, but a status with either before its year is refused. A position together
// with replay=off is refused as well, although each half is well formed by itself.
TEST(StatusText, RefusesTextsTheStudyNeverSends) {
  for (const char* text :
       {"time=2024-01-05T10:30:00 replay=off", "time=2024-01-05T10:30 replay=on", "time= 2024-01-05T10:30:00 replay=on",
        "time=+2024-01-05T10:30:00 replay=on", "time=2024-01-05T10:30:00Z replay=on",
        "time=2024--1-05T10:30:00 replay=on", "time=? replay=maybe", "time=?  replay=on",
        "time=9999999999-01-01T00:00:00 replay=on", "pong", ""}) {
    EXPECT_FALSE(ReadStatus(text).understood) << text;
  }
}

TEST(ProgressText, ReadsAndMakesEveryRowOfTheSharedTable) {
  const auto rows = ReadCaseTable("progress_texts.tsv");
  // The count is exact, so a row added to the shared table needs this number changed with it.
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 5u) << row[0];
    Progress read;
    std::string_view status;
    ASSERT_TRUE(ReadProgress(row[0], read, status)) << row[0];
    EXPECT_EQ(read.queued, std::stoull(row[1])) << row[0];
    EXPECT_EQ(read.settled, std::stoull(row[2])) << row[0];
    EXPECT_EQ(OutcomeWord(read.outcome), row[3]) << row[0];
    EXPECT_EQ(status, row[4]) << row[0];
    // Rebuilding the line from the parts just read shows that the reader lost nothing on the way.
    EXPECT_EQ(ProgressText(read, status), row[0]);
  }
}

TEST(ProgressText, ReadsBackWhatItMakes) {
  const Progress cases[] = {
      {0, 0, MoveOutcome::kNone, {}},
      {3, 2, MoveOutcome::kArrived, {}},
      {18446744073709551615u, 18446744073709551614u, MoveOutcome::kDropped, {}},
  };
  for (const Progress& progress : cases) {
    // The text is kept in a named string because status is a view and owns no characters of its
    // own.
    const std::string text = ProgressText(progress, "time=? replay=on");
    Progress read;
    std::string_view status;
    ASSERT_TRUE(ReadProgress(text, read, status)) << text;
    EXPECT_EQ(read, progress) << text;
    EXPECT_EQ(status, "time=? replay=on");
  }
  EXPECT_EQ(ProgressText({3, 3, MoveOutcome::kArrived, {}}, "time=2024-01-05T10:30:00 replay=on"),
            "queued=3 settled=3 outcome=arrived time=2024-01-05T10:30:00 replay=on");
  // Several of these sit just beside what the next test accepts. Extra name=value fields may be
  // passed over, but "eta" has no equals sign, "Eta=1" has a capital, "eta=1" inside the status
  // splits it, and a second "queued" repeats a known field. Blanks must be single, with none at
  // the end.
  const char* const refused[] = {
      "",
      "queued=1",
      "queued=x settled=0 outcome=none time=? replay=off",
      "queued=1 settled=0 outcome=Maybe time=? replay=off",
      "queued=1 settled=0 outcome=none",
      "queued=1 settled=0 outcome= time=? replay=off",
      "queued=1 settled=0 outcome=none eta",
      "queued=1 settled=0 outcome=none eta time=? replay=off",
      "queued=1 settled=0 outcome=none Eta=1 time=? replay=off",
      "settled=0 queued=1 outcome=none time=? replay=off",
      "queued=1 settled=0 outcome=none time=? eta=1 replay=off",
      "queued=1 settled=0 outcome=none time=? replay=off queued=2",
      "queued=1 settled=0 outcome=none time=? replay=off ",
      "queued=1  settled=0 outcome=none time=? replay=off",
  };
  for (const char* text : refused) {
    Progress read;
    std::string_view status;
    EXPECT_FALSE(ReadProgress(text, read, status)) << text;
  }
}

TEST(ProgressText, ReadsANewerStudysWordAndPassesOverItsFields) {
  struct Case {
    std::string text;
    MoveOutcome outcome;
    std::string other_word;
    std::string status;
  };
  // An unknown outcome word gives kOther and is kept in other_word; a known one leaves other_word
  // empty. Unknown fields may stand before, between and after the known ones, and may have an
  // empty value, yet status comes out without them: the last row yields just "time=? replay=on".
  const Case cases[] = {
      {"queued=5 settled=5 outcome=paused time=? replay=on", MoveOutcome::kOther, "paused", "time=? replay=on"},
      {"queued=5 settled=5 outcome=cut-off-2 time=? replay=on", MoveOutcome::kOther, "cut-off-2", "time=? replay=on"},
      {"queued=5 settled=5 outcome=arrived eta=3 chart=%20x time=2024-01-05T10:30:00 replay=on", MoveOutcome::kArrived,
       "", "time=2024-01-05T10:30:00 replay=on"},
      {"queued=5 settled=4 outcome=dropped empty= time=? replay=off", MoveOutcome::kDropped, "", "time=? replay=off"},
      {"later=1 queued=5 x=y settled=4 outcome=none time=? replay=on later=1", MoveOutcome::kNone, "",
       "time=? replay=on"},
  };
  for (const Case& c : cases) {
    Progress read;
    std::string_view status;
    ASSERT_TRUE(ReadProgress(c.text, read, status)) << c.text;
    EXPECT_EQ(read.outcome, c.outcome) << c.text;
    EXPECT_EQ(read.other_word, c.other_word) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
  }
  // Its word is written back as it came.
  const Progress newer{5, 5, MoveOutcome::kOther, "paused"};
  EXPECT_EQ(OutcomeWord(newer), "paused");
  EXPECT_EQ(ProgressText(newer, "time=? replay=on"), "queued=5 settled=5 outcome=paused time=? replay=on");
}

TEST(InfoText, ReadsEveryRowOfTheSharedTable) {
  const auto rows = ReadCaseTable("info_texts.tsv");
  ASSERT_GT(rows.size(), 10u);
  for (const auto& row : rows) {
    ServerInfo read;
    // The number of columns tells the two kinds of row apart: two for a line that must be refused,
    // seven for a line followed by the six values it should give.
    if (row.size() == 2) {
      EXPECT_EQ(row[1], "refused");
      EXPECT_FALSE(ReadInfo(row[0], read)) << row[0];
      continue;
    }
    ASSERT_EQ(row.size(), 7u) << row[0];
    ASSERT_TRUE(ReadInfo(row[0], read)) << row[0];
    const ServerInfo expected{row[1],
                              row[2],
                              static_cast<std::uint32_t>(std::stoul(row[3])),
                              static_cast<std::uint32_t>(std::stoul(row[4])),
                              ListFrom(row[5]),
                              ListFrom(row[6])};
    EXPECT_EQ(read, expected) << row[0];
  }
}

TEST(InfoText, ReadsBackWhatItMakes) {
  // The third entry has empty names, zero counts and empty lists, so the reader must take a field
  // with nothing after its equals sign as empty and not refuse it.
  const ServerInfo cases[] = {
      {"0.4.0", "corvane-host.exe", 4242, 1, {"ping", "hello", "info"}, {"progress", "progress-ms", "info"}},
      {"0.4.0", "Sierra Chart \xC3\xA9 100%.exe", 4294967295u, 0, {"ping"}, {}},
      {"", "", 0, 64, {}, {}},
  };
  for (const ServerInfo& info : cases) {
    const std::string text = InfoText(info);
    // The reply travels as a single line, so a raw line end inside the text would cut it in two.
    EXPECT_EQ(text.find_first_of("\t\r\n"), std::string::npos) << text;
    ServerInfo read;
    ASSERT_TRUE(ReadInfo(text, read)) << text;
    EXPECT_EQ(read, info) << text;
  }
  // Escaping works byte by byte: the blank becomes %20, the two UTF-8 bytes C3 A9 become %C3%A9,
  // and the percent sign itself becomes %25, without which "100%" could not be told from the start
  // of an escape.
  EXPECT_EQ(
      InfoText(cases[1]),
      "version=0.4.0 process=Sierra%20Chart%20%C3%A9%20100%25.exe pid=4294967295 charts=0 commands=ping additions=");
}

}  // namespace
