// The client's reading of its arguments, of replies, status and progress texts, its JSON, and its
// rules for a goto's arrival.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arrival.h"
#include "cli/command_line.h"
#include "cli/goto_time.h"
#include "cli/reply_text.h"
#include "protocol/target_reader.h"
#include "support/case_table.h"

namespace {

// A kind is decided by the whole first word: "ok" counts alone or before a space, while "okay" is
// foreign. The two words differ at the end of the text, since a bare "ok" is a full reply but a
// bare "err" is foreign and only "err " with its space is an error.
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
  // OkText gives what follows the "ok" and its space. The bare "ok" has no such space, so it has
  // to give an empty text instead of cutting at a position past its end.
  EXPECT_EQ(OkText("ok pong"), "pong");
  EXPECT_EQ(OkText("ok"), "");
}

// A status is understood only as a whole. A full time with replay=off, a time without seconds or a
// doubled space makes ReadStatus refuse the text, and has_position must then be false even where
// the time itself could be read.
TEST(ReplyText, ReadsEachStatusFormAndSaysItInWords) {
  struct Case {
    // The status without the leading "ok ", which is the part that OkText leaves of a reply.
    std::string text;
    bool understood;
    bool has_position;
    // Compared only in rows that are understood. In the other rows the value has no effect on the
    // test.
    bool replay_on;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"time=? replay=off", true, false, false, "no replay on the chart"},
      // Waiting to run, waiting while paused, a stop pending, a dropped TIME after a stop, a launch
      // the platform never carries out: the one text, and words true of each.
      {"time=? replay=on", true, false, true,
       "no position: the study has asked the platform to stop or launch the chart's replay and has not seen a replay "
       "run since"},
      {"time=2024-01-05T10:30:00 replay=on", true, true, true, "the chart's replay is at 2024-01-05T10:30:00"},
      {"time=0999-01-01T00:00:00 replay=on", true, true, true, "the chart's replay is at 0999-01-01T00:00:00"},
      {"time=-001-01-02T00:00:00 replay=on", true, true, true, "the chart's replay is at -001-01-02T00:00:00"},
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
    // After a refused text the replay flag has no agreed value, so callers have to look at
    // understood before they use it.
    if (c.understood) {
      EXPECT_EQ(status.replay_on, c.replay_on) << c.text;
    }
    EXPECT_EQ(DescribeStatus(status), c.words) << c.text;
  }
}

// The watch carries state from one status to the next. The same old position gives false at first
// and true once a status without position has come between, so a row lists statuses in the order
// they are seen, with one expected answer for each.
TEST(Arrival, CountsOnlyAPositionThatCannotBeLeftFromBefore) {
  const StudyStatus idle = ReadStatus("time=? replay=off");
  const StudyStatus moving = ReadStatus("time=? replay=on");
  const StudyStatus old_position = ReadStatus("time=2024-01-03T09:15:00 replay=on");
  const StudyStatus target_bar = ReadStatus("time=2024-01-05T10:30:00 replay=on");
  const StudyStatus before_year_1 = ReadStatus("time=-001-01-02T00:00:00 replay=on");
  // This time has no seconds, so the text is not understood. It must not count as the gap that
  // lets an old position pass as new.
  const StudyStatus unknown = ReadStatus("time=2024-01-05T10:30 replay=on");
  // The seconds differ from the bar start that the status reports: the target is 10:30:20 and the
  // position 10:30:00. The two are therefore not equal, and from an old position the arrival is
  // believed only after a gap. The next target, 10:30:00, equals the bar start and is believed at
  // once.
  const DateTimeFields target{2024, 1, 5, 10, 30, 20};
  const DateTimeFields target_on_bar{2024, 1, 5, 10, 30, 0};
  struct Case {
    const char* name;
    StudyStatus before;
    DateTimeFields target;
    std::vector<StudyStatus> seen;
    std::vector<bool> arrived;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"from no replay, any position is new", idle, target, {idle, target_bar}, {false, true}},
      {"from a position, the same one is old", old_position, target, {old_position, old_position}, {false, false}},
      {"after a status without position", old_position, target, {old_position, moving, old_position}, {false, false, true}},
      {"the target itself, however soon", old_position, target_on_bar, {target_bar}, {true}},
      {"a bar start other than the target waits for the gap", old_position, target, {target_bar, moving, target_bar},
       {false, false, true}},
      {"a position before year 1 is never the new one", idle, target, {before_year_1, target_bar}, {false, true}},
      {"nor is one before year 1 left from before", before_year_1, target, {before_year_1, moving, before_year_1},
       {false, false, false}},
      {"an unknown text is no gap", old_position, target, {unknown, old_position, moving, old_position},
       {false, false, false, true}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Made anew for each case from the status before the goto. A watch kept from the case before
    // could already have seen a gap and would then accept an old position.
    ArrivalWatch watch = WatchArrival(c.before, c.target);
    for (std::size_t i = 0; i < c.seen.size(); ++i)
      EXPECT_EQ(Arrived(watch, c.seen[i]), c.arrived[i]) << c.name << " #" << i;
  }
}

// The rows also fix which source wins. --port beats the variable, so that even the unusable value
// "bad" goes unnoticed beside --port=47000, and --version likewise succeeds with it. Without
// --port a bad variable is an error that names CORVANE_PORT.
TEST(CommandLine, ReadsEachArgumentFormAndRefusesWhatCannotBeSent) {
  using Variable = std::optional<std::string>;
  struct Case {
    std::vector<std::string> arguments;
    // An empty optional means the variable is not set. Variable("") means it is set but empty, and
    // the expected result is the same: the default port.
    Variable port_variable;  // CORVANE_PORT
    CommandLineOutcome outcome;
    // A part of the error, not all of it. Rows for help, version and usage leave it empty as well,
    // which means that their error text is not checked.
    std::string error_part;  // for kRun: "" (the port and the --json flag are checked instead)
    // Looked at only in kRun rows. A row that leaves it out expects the default port.
    std::int32_t port = kDefaultPort;
    // Checked in every row, whatever the outcome. With "--verbose --json" the parser has to find
    // --json although the bad option stands before it, so that the flag is set when the error is
    // reported.
    bool json = false;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {{"ping"}, {}, CommandLineOutcome::kRun, ""},
      {{"progress"}, {}, CommandLineOutcome::kRun, ""},
      {{"info"}, {}, CommandLineOutcome::kRun, ""},
      {{"--port", "47000", "--timeout", "0.5", "status"}, {}, CommandLineOutcome::kRun, "", 47000},
      {{"--port=47000", "--timeout=0.5", "status"}, {}, CommandLineOutcome::kRun, "", 47000},
      {{"goto", "2024-01-05T10:30:00", "--wait=10"}, {}, CommandLineOutcome::kRun, ""},
      {{"goto", "2024-02-29T23:59:59", "--wait", "10"}, {}, CommandLineOutcome::kRun, ""},
      {{"goto", "0001-01-01T00:00:00"}, {}, CommandLineOutcome::kRun, ""},
      {{"--json", "status"}, {}, CommandLineOutcome::kRun, "", kDefaultPort, true},
      {{"status", "--json"}, {}, CommandLineOutcome::kRun, "", kDefaultPort, true},
      {{"ping"}, Variable("47001"), CommandLineOutcome::kRun, "", 47001},
      {{"ping"}, Variable(""), CommandLineOutcome::kRun, "", kDefaultPort},
      {{"--port", "47000", "ping"}, Variable("47001"), CommandLineOutcome::kRun, "", 47000},
      {{"--port=47000", "ping"}, Variable("bad"), CommandLineOutcome::kRun, "", 47000},
      {{"--help"}, {}, CommandLineOutcome::kHelp, ""},
      {{"-h", "ping"}, {}, CommandLineOutcome::kHelp, ""},
      {{"--version"}, {}, CommandLineOutcome::kVersion, ""},
      {{"--version"}, Variable("bad"), CommandLineOutcome::kVersion, ""},
      {{"-V"}, {}, CommandLineOutcome::kVersion, ""},
      {{"ping", "-V"}, {}, CommandLineOutcome::kVersion, ""},
      {{"--json", "--verbose"}, {}, CommandLineOutcome::kError, "unknown option", kDefaultPort, true},
      {{"--verbose", "--json"}, {}, CommandLineOutcome::kError, "unknown option", kDefaultPort, true},
      {{"pong"}, {}, CommandLineOutcome::kError, "unknown command pong"},
      {{"ping", "x"}, {}, CommandLineOutcome::kError, "takes no argument"},
      {{"info", "x"}, {}, CommandLineOutcome::kError, "info takes no argument"},
      {{"goto"}, {}, CommandLineOutcome::kError, "one TIME"},
      {{"goto", "05/01/2024 10:30"}, {}, CommandLineOutcome::kError, "YYYY-MM-DDTHH:MM:SS"},
      {{"goto", "2024-01-05T10:30:00\nping"}, {}, CommandLineOutcome::kError, "line end"},
      {{"goto", "2024-13-05T10:30:00"}, {}, CommandLineOutcome::kError, "month 13 is not 1 to 12"},
      {{"goto", "2024-00-05T10:30:00"}, {}, CommandLineOutcome::kError, "month 0 is not 1 to 12"},
      {{"goto", "2023-02-29T00:00:00"}, {}, CommandLineOutcome::kError, "day 29 is not in February 2023, which has days 1 to 28"},
      {{"goto", "2024-04-31T00:00:00"}, {}, CommandLineOutcome::kError, "day 31 is not in April 2024"},
      {{"goto", "2024-01-00T00:00:00"}, {}, CommandLineOutcome::kError, "day 0 is not in January 2024"},
      {{"goto", "2024-01-05T24:00:00"}, {}, CommandLineOutcome::kError, "hour 24 is not 0 to 23"},
      {{"goto", "2024-01-05T-1:30:00"}, {}, CommandLineOutcome::kError, "hour -1 is not 0 to 23"},
      {{"goto", "2024-01-05T10:60:00"}, {}, CommandLineOutcome::kError, "minute 60 is not 0 to 59"},
      {{"goto", "2024-01-05T10:30:60"}, {}, CommandLineOutcome::kError, "second 60 is not 0 to 59"},
      {{"goto", "0000-01-01T00:00:00"}, {}, CommandLineOutcome::kError, "year 0 is before year 1: no chart has data there"},
      {{"goto", "-1-2-3T4:5:6"}, {}, CommandLineOutcome::kError, "year -1 is before year 1"},
      {{"status", "--wait", "1"}, {}, CommandLineOutcome::kError, "goto only"},
      // Each bad value is told with the values the option takes.
      {{"--port", "70000", "ping"}, {}, CommandLineOutcome::kError, "bad value for --port: '70000' (a port is 1 to 65535)"},
      {{"--port=", "ping"}, {}, CommandLineOutcome::kError, "bad value for --port: ''"},
      {{"--port=8767x", "ping"}, {}, CommandLineOutcome::kError, "bad value for --port"},
      {{"--timeout", "-1", "ping"}, {}, CommandLineOutcome::kError, "--timeout: '-1' (seconds, more than 0 and at most 86400)"},
      {{"--timeout=0", "ping"}, {}, CommandLineOutcome::kError, "more than 0 and at most 86400"},
      {{"--wait=0", "goto", "2024-01-05T10:30:00"}, {}, CommandLineOutcome::kRun, ""},
      {{"--wait=-1", "goto", "2024-01-05T10:30:00"}, {}, CommandLineOutcome::kError, "bad value for --wait: '-1' (seconds, 0 to 86400; 0 looks once)"},
      {{"--wait=86401", "goto", "2024-01-05T10:30:00"}, {}, CommandLineOutcome::kError, "(seconds, 0 to 86400"},
      // A single dash is an option too, wherever it stands; a TIME before year 1 is a TIME.
      {{"-p", "8768", "ping"}, {}, CommandLineOutcome::kError, "unknown option -p"},
      {{"goto", "2024-01-05T10:30:00", "-w", "1"}, {}, CommandLineOutcome::kError, "unknown option -w"},
      {{"--json", "-x"}, {}, CommandLineOutcome::kError, "unknown option -x", kDefaultPort, true},
      {{}, {}, CommandLineOutcome::kUsage, ""},
      {{"--json"}, {}, CommandLineOutcome::kError, "no command given", kDefaultPort, true},
      {{"ping", "--port"}, {}, CommandLineOutcome::kError, "--port needs a value"},
      {{"--json=1", "ping"}, {}, CommandLineOutcome::kError, "--json takes no value"},
      {{"--verbose", "ping"}, {}, CommandLineOutcome::kError, "unknown option --verbose"},
      {{"--verbose=1", "ping"}, {}, CommandLineOutcome::kError, "unknown option --verbose"},
      {{"ping"}, Variable("0"), CommandLineOutcome::kError, "bad value for CORVANE_PORT: '0' (a port is 1 to 65535)"},
      {{"ping"}, Variable("87 67"), CommandLineOutcome::kError, "CORVANE_PORT"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // New for each case, because an option or an error text left from the case before could hide
    // that the parser failed to set its own.
    CommandLine line;
    std::string error;
    // Brackets around each argument keep empty ones and those with spaces apart in a failure
    // message: {"goto", "05/01/2024 10:30"} shows as [goto][05/01/2024 10:30].
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    EXPECT_EQ(ParseCommandLine(c.arguments, c.port_variable, line, error), c.outcome) << shown << " " << error;
    // Searching for an empty part finds it at position 0, so a row with an empty error_part passes
    // here with any error text.
    EXPECT_NE(error.find(c.error_part), std::string::npos) << shown << " " << error;
    EXPECT_EQ(line.json, c.json) << shown;
    if (c.outcome == CommandLineOutcome::kRun) {
      EXPECT_EQ(error, "") << shown;
      EXPECT_EQ(line.port, c.port) << shown;
    }
  }
  // The table compares only outcome, error, port and flag. This one full line checks that the
  // command, the target and the wait end up in their own fields although options stand on both
  // sides of them.
  CommandLine line;
  std::string error;
  // Stops the test on failure, since the fields read below mean nothing unless the parse
  // succeeded.
  ASSERT_EQ(ParseCommandLine({"--port", "47000", "goto", "2024-01-05T10:30:20", "--wait", "2.5"}, {}, line, error),
            CommandLineOutcome::kRun);
  EXPECT_EQ(line.command, "goto");
  EXPECT_EQ(line.target, "2024-01-05T10:30:20");
  // 2.5 has an exact binary value, so comparing for equality is sound here. A value such as 0.1
  // could differ with the type that holds it.
  EXPECT_EQ(line.wait_seconds, 2.5);
  // Every option the usage lists, in both its forms where it has two.
  for (const char* listed : {"--port N", "--timeout S", "--json", "--version, -V", "--help, -h", "--wait S"}) {
    EXPECT_NE(ClientUsage().find(listed), std::string::npos) << listed;
  }
}

// The one table of TIMEs that both clients send or refuse, read by the Python tests too.
TEST(CommandLine, SendsOrRefusesEachTimeOfTheClientTargetsTable) {
  const auto rows = ReadCaseTable("client_targets.tsv");
  // The loop checks nothing when the table is empty, so a lost or cut table would pass without
  // this lower bound.
  ASSERT_GT(rows.size(), 30u);
  for (const auto& row : rows) {
    // Columns: the TIME as given, then either the word "refused" or the exact text to send, then
    // for a refused TIME a part of the message.
    ASSERT_GE(row.size(), 2u) << row[0];
    const bool refused = row[1] == "refused";
    const std::string shown = Printable(row[0]);
    // The same TIME goes through ReadGotoTime directly and through the whole command line below.
    // Both have to agree, so a rule added to only one of them fails here.
    const GotoTime time = ReadGotoTime(row[0]);
    CommandLine line;
    std::string error;
    const CommandLineOutcome outcome = ParseCommandLine({"goto", row[0], "--wait", "1"}, {}, line, error);
    if (refused) {
      // A refused row needs its third column, because row[2] is read below. The assertion ends the
      // test before an access past the end of the row.
      ASSERT_EQ(row.size(), 3u) << shown;
      EXPECT_EQ(time.sent, "") << shown;
      EXPECT_NE(time.problem.find(row[2]), std::string::npos) << shown << ": " << time.problem;
      EXPECT_EQ(outcome, CommandLineOutcome::kError) << shown;
      EXPECT_NE(error.find(row[2]), std::string::npos) << shown << ": " << error;
    } else {
      EXPECT_EQ(time.problem, "") << shown;
      // Compared with the table's own text and not with the TIME as given, so the table decides in
      // which form a TIME is sent.
      EXPECT_EQ(time.sent, row[1]) << shown;
      EXPECT_EQ(outcome, CommandLineOutcome::kRun) << shown << ": " << error;
      EXPECT_EQ(line.target, row[1]) << shown;
    }
  }
}

// A TIME that neither form takes is told how each read it, so that 2024-01-05T9:30 (refused) and
// 2024-1-5T9:30:0 (taken) make sense together.
TEST(CommandLine, SaysHowEachFormReadARefusedTime) {
  // Each TIME comes with parts that must all occur in its message, in whatever order. For
  // "05/01/2024" the study's form reads the number 05 and stops at the slash, which makes 1 of six
  // numbers, while the ISO form already objects that the year has 2 digits. 2147483648 is one more
  // than a signed 32-bit number can hold, so not even the year counts as read.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"2024-01-05T9:30",
       {"the study would drop TIME '2024-01-05T9:30'. Read in its form, YYYY-MM-DDTHH:MM:SS",
        "as 2024-1-5T9:30:0), it has 5 of its six numbers: it ends after the minute.",
        "Read as ISO text, whose fields have two digits", "its hour '9' has 1 digit, not 2"}},
      {"05/01/2024",
       {"1 of its six numbers: '/01/2024' follows the year, where '-' belongs",
        "its year '05' has 2 digits, not 4 to 9"}},
      {"2024-01-05T10.30", {"4 of its six numbers: '.30' follows the hour, where ':' belongs"}},
      {"2024-01-05T10:30:", {"5 of its six numbers: it ends where the second belongs"}},
      {"2024-01-05T10:30:99999999999",
       {"its second '99999999999' does not fit in 32 bits", "its second '99999999999' has 11 digits, not 2"}},
      {"2147483648-01-05T10:30:00", {"none of its six numbers: its year '2147483648' does not fit in 32 bits"}},
      {"tomorrow", {"none of its six numbers: 'tomorrow' stands where the year belongs"}},
      {"2024-01-05T10:30+x", {"'+x' follows the minute, where ':' belongs", "'+x' follows the minute"}},
      {"", {"TIME is empty: the study reads YYYY-MM-DDTHH:MM:SS"}},
  };
  for (const auto& [given, parts] : cases) {
    const GotoTime time = ReadGotoTime(given);
    // A refused TIME must leave nothing to send. An empty sent and a filled problem go together.
    EXPECT_EQ(time.sent, "") << given;
    for (const std::string& part : parts) EXPECT_NE(time.problem.find(part), std::string::npos) << time.problem;
  }
}

TEST(ReplyText, ShowsEveryControlByteOfAReplyEscaped) {
  // Carriage return, line feed and tab get their short names, other control bytes two hex digits,
  // and bytes of 0x80 and above stay as they are, so UTF-8 text remains readable. The third text
  // needs its length of 11 because it contains a zero byte: built from the literal alone, the
  // string would end before that byte and lose the last two bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"ok pong", "ok pong"},
      {"HTTP/1.1 400 Bad Request\r", "HTTP/1.1 400 Bad Request\\r"},
      {std::string("a\rb\nc\td\x01\x7f\0e", 11), "a\\rb\\nc\\td\\x01\\x7f\\x00e"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(Printable(bytes), shown) << shown;
}

// For goto 3, a settled below 3 means it is still moving, whatever outcome is reported, since that
// outcome belongs to an earlier goto. A settled of 3 makes the outcome its own, and a settled
// above 3 means a later goto replaced it. The queued number does not matter: {5, 3} with kArrived
// is still an arrival.
TEST(Progress, JudgesThisClientsMoveBySettledAlone) {
  struct Case {
    Progress progress;
    MoveVerdict verdict;
    // The default has a position, so an arrival counts as seen. Rows that give another status show
    // that a missing position changes only the verdict on an arrival, not the one on a dropped,
    // superseded or otherwise ended move.
    const char* status = "time=2024-01-05T10:30:00 replay=on";
  };
  // Large enough that rows can settle below, at and above it.
  const std::uint64_t serial = 3;
  const Case cases[] = {
      {{3, 0, MoveOutcome::kNone, {}}, MoveVerdict::kMoving},
      {{3, 2, MoveOutcome::kArrived, {}}, MoveVerdict::kMoving},
      {{4, 2, MoveOutcome::kDropped, {}}, MoveVerdict::kMoving},
      {{3, 3, MoveOutcome::kArrived, {}}, MoveVerdict::kArrived},
      {{5, 3, MoveOutcome::kArrived, {}}, MoveVerdict::kArrived},
      {{3, 3, MoveOutcome::kDropped, {}}, MoveVerdict::kDropped},
      {{4, 4, MoveOutcome::kArrived, {}}, MoveVerdict::kSuperseded},
      {{4, 4, MoveOutcome::kDropped, {}}, MoveVerdict::kSuperseded},
      {{3, 3, MoveOutcome::kNone, {}}, MoveVerdict::kMoving},
      // Another chart's instance published the status last: the arrival's position is not known.
      {{3, 3, MoveOutcome::kArrived, {}}, MoveVerdict::kArrivedUnseen, "time=? replay=on"},
      {{3, 3, MoveOutcome::kArrived, {}}, MoveVerdict::kArrivedUnseen, "time=? replay=off"},
      {{3, 3, MoveOutcome::kDropped, {}}, MoveVerdict::kDropped, "time=? replay=off"},
      {{4, 4, MoveOutcome::kArrived, {}}, MoveVerdict::kSuperseded, "time=? replay=off"},
      // A newer study's word: ended, not as arrived, with or without a position.
      {{3, 3, MoveOutcome::kOther, "paused"}, MoveVerdict::kEndedOtherwise},
      {{3, 3, MoveOutcome::kOther, "paused"}, MoveVerdict::kEndedOtherwise, "time=? replay=off"},
      {{3, 2, MoveOutcome::kOther, "paused"}, MoveVerdict::kMoving},
      {{4, 4, MoveOutcome::kOther, "paused"}, MoveVerdict::kSuperseded},
  };
  for (const Case& c : cases) {
    // The message shows the case as progress text, because the rows have no names.
    EXPECT_EQ(JudgeMove(serial, c.progress, ReadStatus(c.status)), c.verdict) << ProgressText(c.progress, c.status);
  }
}

// The judgements the Python package makes too, from the tables both languages' tests read; a row
// for the Python package alone is a case this client never meets or reads otherwise.
bool ForThisClient(const std::vector<std::string>& row) { return row.back() == "both" || row.back() == "corvane"; }

// Keeps empty items: "a,,b" gives three items, "a," gives two and an empty list gives one empty
// item. Callers that pair two lists by index rely on no item being dropped.
std::vector<std::string> SplitCommas(const std::string& list) {
  std::vector<std::string> items;
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(',', start);
    // Without a further comma the length is npos minus start, which is still larger than the rest
    // of the text, and substr stops at the end. For "a,bc" the first round takes 1 character from
    // 0, the second everything from 2.
    items.push_back(list.substr(start, comma - start));
    // Left only after the item was added, so the text behind the last comma is not lost.
    if (comma == std::string::npos) return items;
    // After a trailing comma this equals the size of the list. Both find and substr allow that
    // position, and the next round adds an empty item and returns.
    start = comma + 1;
  }
}

TEST(Progress, JudgesEachMoveOfTheTableSharedWithPython) {
  // The words of the table's verdict column, apart from "refused", which is handled before the
  // lookup. A new word in the table needs an entry here.
  const std::vector<std::pair<std::string, MoveVerdict>> verdicts = {
      {"moving", MoveVerdict::kMoving},
      {"arrived", MoveVerdict::kArrived},
      {"arrived-unseen", MoveVerdict::kArrivedUnseen},
      {"dropped", MoveVerdict::kDropped},
      {"superseded", MoveVerdict::kSuperseded},
      {"ended-otherwise", MoveVerdict::kEndedOtherwise},
  };
  const auto rows = ReadCaseTable("move_judgements.tsv");
  ASSERT_GT(rows.size(), 10u);
  // Rows for the Python package alone are skipped, so the number of rows does not tell how much
  // was tested. This counts the rows that really reach the reader.
  std::size_t judged = 0;
  for (const auto& row : rows) {
    // Columns: the serial of the goto being judged, the progress text without its "ok ", the
    // verdict or "refused", and which clients the row is for.
    ASSERT_EQ(row.size(), 4u) << row[0];
    if (!ForThisClient(row)) continue;
    const std::string reply = "ok " + row[1];
    const ProgressReading reading = ReadProgressReply(reply);
    ++judged;
    // Refused means that the reply cannot be read at all. There is then no progress to judge, so
    // the row ends here.
    if (row[2] == "refused") {
      EXPECT_FALSE(reading.understood) << row[1];
      continue;
    }
    ASSERT_TRUE(reading.understood) << row[1];
    const auto verdict =
        std::find_if(verdicts.begin(), verdicts.end(), [&](const auto& v) { return v.first == row[2]; });
    // Must come before the verdict is used: for a word missing from the list above, find_if gives
    // the end iterator, which may not be dereferenced.
    ASSERT_NE(verdict, verdicts.end()) << row[2];
    EXPECT_EQ(JudgeMove(std::stoull(row[0]), reading.progress, reading.status), verdict->second)
        << row[0] << " " << row[1];
  }
  EXPECT_GT(judged, 10u);
}

TEST(Arrival, JudgesEachStatusOfTheTableSharedWithPython) {
  const auto rows = ReadCaseTable("status_judgements.tsv");
  ASSERT_GT(rows.size(), 5u);
  for (const auto& row : rows) {
    // Columns: the status before the goto, the target, the statuses seen, the verdict on each of
    // them, and which clients the row is for. The last two lists are separated by commas and match
    // item by item. The width is checked for skipped rows too.
    ASSERT_EQ(row.size(), 5u) << row[0];
    if (!ForThisClient(row)) continue;
    DateTimeFields target;
    // All six numbers must have been read. With fewer, the target would be only partly filled and
    // the arrival would be judged against a time the table does not name.
    ASSERT_EQ(ReadTarget(row[1], target).numbers, 6) << row[1];
    ArrivalWatch watch = WatchArrival(ReadStatus(row[0]), target);
    const std::vector<std::string> seen = SplitCommas(row[2]);
    const std::vector<std::string> verdicts = SplitCommas(row[3]);
    // The loop uses one index for both lists, so a shorter verdict list would be read past its
    // end.
    ASSERT_EQ(seen.size(), verdicts.size()) << row[2];
    for (std::size_t i = 0; i < seen.size(); ++i) {
      const StudyStatus status = ReadStatus(seen[i]);
      ASSERT_TRUE(status.understood) << seen[i];
      // Without this check a misspelt verdict would simply count as "not arrived" below, and the
      // row could pass while testing the wrong thing.
      ASSERT_TRUE(verdicts[i] == "arrived" || verdicts[i] == "waiting") << verdicts[i];
      // One watch sees the statuses from left to right, and what it saw earlier in the row affects
      // the later answers.
      EXPECT_EQ(Arrived(watch, status), verdicts[i] == "arrived") << row[0] << " -> " << row[2] << " #" << i;
    }
  }
}

// The wait's end for each outcome word of the shared table, once settled is this goto's serial (or,
// for "none", while nothing is), and for a word the table does not have.
TEST(Progress, EndsTheWaitAsTheOutcomeTableSays) {
  // The table's word for an end, with its verdict. The end "otherwise" is left out on purpose of
  // the lookup below, which falls back to kEndedOtherwise.
  const std::pair<std::string, MoveVerdict> ends[] = {
      {"none", MoveVerdict::kMoving}, {"arrived", MoveVerdict::kArrived}, {"dropped", MoveVerdict::kDropped}};
  auto rows = ReadCaseTable("progress_outcomes.tsv");
  // Adds an outcome word that the study's table lacks, so the reader must accept an unknown word
  // and the judgement must end the wait without calling it an arrival.
  rows.push_back({"paused", "otherwise"});
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 2u) << row[0];
    MoveVerdict expected = MoveVerdict::kEndedOtherwise;
    // Keeps the fallback unless one of the ends matches. For "dropped" the first two entries leave
    // it alone and the third sets kDropped.
    for (const auto& [end, verdict] : ends) expected = row[1] == end ? verdict : expected;
    // "none" comes only with nothing settled, any other word only with a settled move.
    const std::string settled = row[1] == "none" ? "0" : "3";
    // queued=3 is the goto judged below. With settled=0 it has not ended and the verdict is
    // kMoving; with settled=3 the outcome word decides. The status has a position, so an arrival
    // does not turn into kArrivedUnseen.
    const std::string reply =
        "ok queued=3 settled=" + settled + " outcome=" + row[0] + " time=2024-01-05T10:30:00 replay=on";
    const ProgressReading reading = ReadProgressReply(reply);
    ASSERT_TRUE(reading.understood) << row[0];
    EXPECT_EQ(JudgeMove(3, reading.progress, reading.status), expected) << row[0];
  }
}

TEST(Progress, AsksTheStudyToWaitForWhatIsLeftAndSeesWhenItDidNot) {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  // The remaining time is rounded up to whole milliseconds and kept within 1 to 60000: 2500
  // microseconds become 3, while zero and a time already overrun by 5 ms become 1. Rounding down
  // would turn the last microsecond into a wait of 0. A longer wait, such as 24 hours, is cut to
  // 60000.
  const std::pair<std::chrono::steady_clock::duration, int> wait_ms[] = {
      {milliseconds(10000), 10000}, {microseconds(2500), 3},         {microseconds(1), 1},
      {milliseconds(0), 1},         {milliseconds(-5), 1},           {milliseconds(60000), 60000},
      {milliseconds(60001), 60000}, {std::chrono::hours(24), 60000},
  };
  for (const auto& [remaining, ms] : wait_ms) EXPECT_EQ(ProgressWaitMs(remaining), ms) << remaining.count();
  // The rows leave some room for the limit. 300 microseconds of 1 ms, or 30 percent, still count
  // as answered at once, while 2600 ms of 5000, or 52 percent, do not. An answer slightly early,
  // 4990 of 5000, must count as a real wait.
  struct Case {
    int asked_ms;
    std::chrono::steady_clock::duration took;
    bool at_once;
  };
  // clang-format off
  const Case cases[] = {
      {5000, microseconds(80), true},   // a library that does not wait
      {5000, milliseconds(5000), false},
      {5000, milliseconds(4990), false},  // a coarse timer in the study
      {5000, milliseconds(2600), false},
      {1, microseconds(300), true},
      {1, milliseconds(1), false},
      {60000, milliseconds(20), true},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(AnsweredAtOnce(c.asked_ms, c.took), c.at_once) << c.asked_ms;
}

// A macro and not a constant, because the compiler joins neighbouring string literals and the rows
// below put it directly behind one. The text has to stay equal to what DescribeStatus says for
// "time=? replay=on".
#define MOVING_WORDS                                                                                                  \
  "no position: the study has asked the platform to stop or launch the chart's replay and has not seen a replay run " \
  "since"

// The JSON is compared as exact text, so the order of the members is fixed too. A progress reply
// that cannot be read keeps its members with the value null and still has ok true, because the
// study did answer. An err reply gets only request, reply and ok.
TEST(ReplyText, SaysProgressInWordsAndEveryReplyAsJson) {
  struct Case {
    std::string request;
    std::string reply;
    std::string words;  // progress only
    std::string json;
  };
  // Used in replies only. The expected JSON spells the same text out, so changing it here means
  // changing those rows as well.
  const std::string kAt = "time=2024-01-05T10:30:00 replay=on";
  // clang-format off
  const std::vector<Case> cases = {
      {"progress", "ok queued=0 settled=0 outcome=none time=? replay=off",
       "no goto since the study was loaded; no replay on the chart",
       R"({"request":"progress","reply":"ok queued=0 settled=0 outcome=none time=? replay=off","ok":true,)"
       R"("queued":0,"settled":0,"outcome":"none","position":null,"replay":false,)"
       R"("words":"no goto since the study was loaded; no replay on the chart"})"},
      {"progress", "ok queued=2 settled=2 outcome=arrived " + kAt,
       "goto #2, the latest, has ended: it arrived; the chart's replay is at 2024-01-05T10:30:00",
       R"({"request":"progress","reply":"ok queued=2 settled=2 outcome=arrived time=2024-01-05T10:30:00 replay=on",)"
       R"("ok":true,"queued":2,"settled":2,"outcome":"arrived","position":"2024-01-05T10:30:00","replay":true,)"
       R"("words":"goto #2, the latest, has ended: it arrived; the chart's replay is at 2024-01-05T10:30:00"})"},
      {"progress", "ok queued=3 settled=2 outcome=dropped time=? replay=on",
       "goto #3, the latest, has not ended; #2 ended last: the study dropped it; " MOVING_WORDS, ""},
      // A goto without TIME takes a serial that never ends; no study is moving anything here.
      {"progress", "ok queued=4 settled=3 outcome=arrived time=? replay=off",
       "goto #4, the latest, has not ended; #3 ended last: it arrived; no replay on the chart", ""},
      // Taken, launched, never run: the same serial waits for ever, and says nothing false.
      {"progress", "ok queued=2 settled=1 outcome=arrived time=? replay=on",
       "goto #2, the latest, has not ended; #1 ended last: it arrived; " MOVING_WORDS, ""},
      {"progress", "ok queued=1 settled=0 outcome=none time=-001-01-02T00:00:00 replay=on",
       "goto #1, the latest, has not ended; none has ended yet; the chart's replay is at -001-01-02T00:00:00", ""},
      // A newer study's: its outcome word kept, its fields before the status passed over.
      {"progress", "ok queued=2 settled=2 outcome=paused eta=5 " + kAt,
       "goto #2, the latest, has ended: it ended as \"paused\", not as arrived (a word of a newer study's, which "
       "this corvane does not know); the chart's replay is at 2024-01-05T10:30:00",
       R"({"request":"progress","reply":"ok queued=2 settled=2 outcome=paused eta=5 time=2024-01-05T10:30:00 replay=on",)"
       R"("ok":true,"queued":2,"settled":2,"outcome":"paused","position":"2024-01-05T10:30:00","replay":true,)"
       R"("words":"goto #2, the latest, has ended: it ended as \"paused\", not as arrived (a word of a newer )"
       R"(study's, which this corvane does not know); the chart's replay is at 2024-01-05T10:30:00"})"},
      {"progress", "ok queued=3 settled=2 outcome=paused time=? replay=on",
       "goto #3, the latest, has not ended; #2 ended last: it ended as \"paused\", not as arrived (a word of a "
       "newer study's, which this corvane does not know); " MOVING_WORDS, ""},
      {"progress", "ok queued=1 settled=0 outcome=Maybe time=? replay=on", "a progress this client does not know",
       R"({"request":"progress","reply":"ok queued=1 settled=0 outcome=Maybe time=? replay=on","ok":true,)"
       R"("queued":null,"settled":null,"outcome":null,"position":null,"replay":null,)"
       R"("words":"a progress this client does not know"})"},
      {"status", "ok " + kAt, "",
       R"({"request":"status","reply":"ok time=2024-01-05T10:30:00 replay=on","ok":true,)"
       R"("position":"2024-01-05T10:30:00","replay":true,"words":"the chart's replay is at 2024-01-05T10:30:00"})"},
      {"status", "ok time=-001-01-02T00:00:00 replay=on", "",
       R"({"request":"status","reply":"ok time=-001-01-02T00:00:00 replay=on","ok":true,)"
       R"("position":"-001-01-02T00:00:00","replay":true,"words":"the chart's replay is at -001-01-02T00:00:00"})"},
      {"ping", "ok pong", "", R"({"request":"ping","reply":"ok pong","ok":true})"},
      {"goto 2024-01-05T10:30:00", "ok", "", R"({"request":"goto 2024-01-05T10:30:00","reply":"ok","ok":true})"},
      {"progress", "err unknown command: progress", "",
       R"({"request":"progress","reply":"err unknown command: progress","ok":false})"},
      {"status", "err unknown command: \"q\"\t\x01\xff\xc3\xa9", "",
       R"({"request":"status","reply":"err unknown command: \"q\"\t\u0001\u00ff)" "\xc3\xa9" R"(","ok":false})"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Rows with no words are skipped, among them the err reply to progress, which carries no
    // progress to describe.
    if (c.request == "progress" && !c.words.empty()) {
      EXPECT_EQ(DescribeProgress(ReadProgressReply(c.reply)), c.words) << c.reply;
    }
    if (!c.json.empty()) {
      EXPECT_EQ(ReplyJson(c.request, c.reply).Render(), c.json) << c.reply;
    }
  }
}

// The second row holds the edge cases: %20 in the process name becomes a space, an empty additions
// list becomes [] and "none" in words, an unknown later field is passed over, and a charts count
// of 2 adds the remark about one chart per process.
TEST(ReplyText, SaysInfoInWordsAndAsJson) {
  struct Case {
    std::string reply;
    // Empty when the reply is not to be understood. The loop takes its branch from this.
    std::string words;
    std::string json_members;  // after "ok":true, up to the words
  };
  const std::string kCommands = "commands=ping,hello,status,goto,power,progress,info";
  // clang-format off
  const std::vector<Case> cases = {
      {"ok version=0.4.0 process=corvane-host.exe pid=4242 charts=1 " + kCommands + " additions=progress,progress-ms,info",
       "Corvane Link 0.4.0 in corvane-host.exe (process 4242), on 1 chart; additions beyond the basic protocol: "
       "progress, progress MS, info",
       R"("version":"0.4.0","process":"corvane-host.exe","pid":4242,"charts":1,)"
       R"("commands":["ping","hello","status","goto","power","progress","info"],)"
       R"("additions":["progress","progress-ms","info"],)"},
      {"ok version=0.5.0 process=Sierra%20Chart.exe pid=7 charts=2 commands=ping additions= later=field",
       "Corvane Link 0.5.0 in Sierra Chart.exe (process 7), on 2 charts (it belongs on one chart per process); "
       "additions beyond the basic protocol: none",
       R"("version":"0.5.0","process":"Sierra Chart.exe","pid":7,"charts":2,"commands":["ping"],"additions":[],)"},
      {"ok process=a%0A.exe", "",
       R"("version":null,"process":null,"pid":null,"charts":null,"commands":null,"additions":null,)"
       R"("words":"an info this client does not know"})"},
  };
  // clang-format on
  for (const Case& c : cases) {
    ServerInfo info;
    // The return value has to match whether the row has words, so a refused reply is tested by the
    // same line as a good one.
    EXPECT_EQ(ReadInfoReply(c.reply, info), !c.words.empty()) << c.reply;
    if (!c.words.empty()) {
      EXPECT_EQ(DescribeInfo(info), c.words) << c.reply;
      // The reply and the words go through JsonString, so this comparison covers the members and
      // their order, not the escaping that the table above already fixes.
      EXPECT_EQ(ReplyJson("info", c.reply).Render(), R"({"request":"info","reply":)" + JsonString(c.reply) +
                                                         R"(,"ok":true,)" + c.json_members + R"("words":)" +
                                                         JsonString(c.words) + "}");
    } else {
      // For a refused info, json_members runs to the closing brace and holds its own words, which
      // is why nothing is added after it.
      EXPECT_EQ(ReplyJson("info", c.reply).Render(),
                R"({"request":"info","reply":)" + JsonString(c.reply) + R"(,"ok":true,)" + c.json_members);
    }
  }
  EXPECT_EQ(ReplyJson("info", "err unknown command: info").Render(),
            R"({"request":"info","reply":"err unknown command: info","ok":false})");
  // Filled by hand rather than read from a reply, so that only the wording is tested and the
  // result does not depend on what ReadInfoReply lets through.
  ServerInfo control_bytes;
  control_bytes.process = "a\x1b[2J.exe";
  // The words are meant to be shown on a terminal, where a raw escape byte would start a control
  // sequence. They must contain the four visible characters \x1b in its place.
  EXPECT_NE(DescribeInfo(control_bytes).find("a\\x1b[2J.exe"), std::string::npos);
}

}  // namespace
