// The client's reading of targets, replies and status texts, and its rule for a goto's arrival.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/arrival.h"
#include "clients/command_line.h"
#include "clients/reply_text.h"
#include "protocol/target_reader.h"

namespace {

// The near misses mark where the prefixes end: "okay" is neither "ok" nor starts with "ok ", and
// "err" lacks the space that "err " needs, so both count as kForeign.
TEST(ReplyText, SortsRepliesByTheirFirstWord) {
  const std::vector<std::pair<std::string, ReplyKind>> cases = {
      {"ok", ReplyKind::kOk},
      {"ok pong", ReplyKind::kOk},
      {"ok time=? replay=off", ReplyKind::kOk},
      {"err unknown command: x", ReplyKind::kError},
      {"err ", ReplyKind::kError},
      {"okay", ReplyKind::kForeign},
      {"err", ReplyKind::kForeign},
      {"HTTP/1.1 400 Bad Request", ReplyKind::kForeign},
      {"", ReplyKind::kForeign},
  };
  for (const auto& [reply, kind] : cases) EXPECT_EQ(KindOf(reply), kind) << reply;
  EXPECT_EQ(OkText("ok pong"), "pong");
  EXPECT_EQ(OkText("ok"), "");
}

// Each text goes through ReadStatus and the result through DescribeStatus, so one row checks the
// reading and the wording together.
TEST(ReplyText, ReadsEachStatusFormAndSaysItInWords) {
  struct Case {
    std::string text;
    bool understood;
    bool has_position;
    bool replay_on;
    std::string words;
  };
  // The refused rows each break the form in one way: a position with replay=off, a time without
  // seconds, an unknown replay word, a doubled space, or no status at all. They share one wording.
  const std::vector<Case> cases = {
      {"time=? replay=off", true, false, false, "no replay on the chart"},
      {"time=? replay=on", true, false, true, "no position yet: the study is moving the chart's replay"},
      {"time=2024-01-05T10:30:00 replay=on", true, true, true, "the chart's replay is at 2024-01-05T10:30:00"},
      {"time=0999-01-01T00:00:00 replay=on", true, true, true, "the chart's replay is at 0999-01-01T00:00:00"},
      {"time=2024-01-05T10:30:00 replay=off", false, false, false, "a status this client does not know"},
      {"time=2024-01-05T10:30 replay=on", false, false, true, "a status this client does not know"},
      {"time=? replay=maybe", false, false, false, "a status this client does not know"},
      {"time=?  replay=on", false, false, true, "a status this client does not know"},
      {"pong", false, false, false, "a status this client does not know"},
  };
  for (const Case& c : cases) {
    const StudyStatus status = ReadStatus(c.text);
    EXPECT_EQ(status.understood, c.understood) << c.text;
    EXPECT_EQ(status.has_position, c.has_position) << c.text;
    // replay_on is compared only for a status that was understood, so its column in the refused
    // rows is not checked.
    if (c.understood) {
      EXPECT_EQ(status.replay_on, c.replay_on) << c.text;
    }
    EXPECT_EQ(DescribeStatus(status), c.words) << c.text;
  }
}

// Each row gives the status before the goto, the target, and the statuses seen afterwards in
// order; arrived[i] is the answer expected right after seen[i].
TEST(Arrival, CountsOnlyAPositionThatCannotBeLeftFromBefore) {
  const StudyStatus idle = ReadStatus("time=? replay=off");
  const StudyStatus moving = ReadStatus("time=? replay=on");
  const StudyStatus old_position = ReadStatus("time=2024-01-03T09:15:00 replay=on");
  const StudyStatus target_bar = ReadStatus("time=2024-01-05T10:30:00 replay=on");
  // This target lies 20 seconds after the bar start 10:30:00, so target_bar does not equal it.
  // target_on_bar does match that status exactly, which lets it count at once.
  const DateTimeFields target{2024, 1, 5, 10, 30, 20};
  const DateTimeFields target_on_bar{2024, 1, 5, 10, 30, 0};
  struct Case {
    const char* name;
    StudyStatus before;
    DateTimeFields target;
    std::vector<StudyStatus> seen;
    std::vector<bool> arrived;
  };
  // A position counts at once when there was no replay before, or when it equals the target.
  // Otherwise a status without a position has to come in between: in the last row target_bar gives
  // false, `moving` gives false, and the same target_bar then gives true.
  const std::vector<Case> cases = {
      {"from no replay, any position is new", idle, target, {idle, target_bar}, {false, true}},
      {"from a position, the same one is old", old_position, target, {old_position, old_position}, {false, false}},
      {"after a status without position", old_position, target, {old_position, moving, old_position}, {false, false, true}},
      {"the target itself, however soon", old_position, target_on_bar, {target_bar}, {true}},
      {"a bar start other than the target waits for the gap", old_position, target, {target_bar, moving, target_bar},
       {false, false, true}},
  };
  for (const Case& c : cases) {
    // One watch serves a whole row, since the answer depends on what it has already seen:
    // old_position gives first false and then true in the third row. A new watch for each row
    // keeps the rows apart.
    ArrivalWatch watch = WatchArrival(c.before, c.target);
    for (std::size_t i = 0; i < c.seen.size(); ++i) EXPECT_EQ(Arrived(watch, c.seen[i]), c.arrived[i]) << c.name << " #" << i;
  }
}

TEST(CommandLine, ReadsCommandsAndOptionsAndRefusesWhatCannotBeSent) {
  struct Case {
    std::vector<std::string> arguments;
    ParseOutcome outcome;
    std::string error_part;
  };
  // Options may stand before or after the command. The target with "\nping" behind it is refused
  // because requests are lines, and its line end would make "ping" a second request.
  const std::vector<Case> cases = {
      {{"ping"}, ParseOutcome::kRun, ""},
      {{"--port", "47000", "--timeout", "0.5", "status"}, ParseOutcome::kRun, ""},
      {{"goto", "2024-01-05T10:30:00", "--wait", "10"}, ParseOutcome::kRun, ""},
      {{"--help"}, ParseOutcome::kHelp, ""},
      {{}, ParseOutcome::kError, "no command"},
      {{"pong"}, ParseOutcome::kError, "unknown command pong"},
      {{"ping", "x"}, ParseOutcome::kError, "takes no argument"},
      {{"goto"}, ParseOutcome::kError, "one TIME"},
      {{"goto", "2024-01-05 10:30:00"}, ParseOutcome::kError, "YYYY-MM-DDTHH:MM:SS"},
      {{"goto", "2024-01-05T10:30:00\nping"}, ParseOutcome::kError, "line end"},
      {{"status", "--wait", "1"}, ParseOutcome::kError, "goto only"},
      {{"--port", "70000", "ping"}, ParseOutcome::kError, "--port"},
      {{"--timeout", "-1", "ping"}, ParseOutcome::kError, "--timeout"},
      {{"ping", "--port"}, ParseOutcome::kError, "needs a value"},
      {{"--verbose", "ping"}, ParseOutcome::kError, "unknown option"},
  };
  for (const Case& c : cases) {
    // Both are new for each row, so no option or message carries over from the row before.
    CommandLine line;
    std::string error;
    EXPECT_EQ(ParseCommandLine(c.arguments, line, error), c.outcome) << c.error_part;
    // An empty error_part is found at position 0 of any string, so the kRun and kHelp rows check
    // the outcome alone.
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
  CommandLine line;
  std::string error;
  // The first '-' is the sign of the year and the next two are separators, giving year -1, month
  // 2, day 3. The argument is kept as the time although it starts like an option. ASSERT_EQ ends
  // the test on a failed parse, before the fields are compared.
  ASSERT_EQ(ParseCommandLine({"--port", "47000", "goto", "-1-2-3T4:5:6", "--wait", "2.5"}, line, error),
            ParseOutcome::kRun);
  EXPECT_EQ(line.port, 47000);
  EXPECT_EQ(line.command, "goto");
  EXPECT_EQ(line.time, "-1-2-3T4:5:6");
  // 2.5 has an exact binary form, so comparing doubles for equality holds here.
  EXPECT_EQ(line.wait_seconds, 2.5);
}

}  // namespace
