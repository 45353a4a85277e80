// goto --wait, reply by reply, without a socket: what it asks next and how it ends.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/goto_wait.h"

namespace {

using std::chrono::milliseconds;

// Plays scripted conversations through a GotoWait and checks what it asks and how it ends. Each
// case builds a wait, takes its first question, then hands over one reply at a time through Take,
// which changes the wait and may return the next question. Shown turns every question into text,
// so a whole conversation compares as one list. Time is only a number passed in with each reply,
// so no case sleeps. The wait must still be open before each reply and ended after the last.
constexpr const char* kTarget = "2024-01-05T10:30:00";
// With settled=2 behind queued=3, goto #3 is still under way, and outcome=arrived does not end the
// wait for it.
constexpr const char* kMoving = "ok queued=3 settled=2 outcome=arrived time=? replay=on";
// Here settled has caught up with queued, and the time equals kTarget, which makes the arrival
// exact.
constexpr const char* kArrived = "ok queued=3 settled=3 outcome=arrived time=2024-01-05T10:30:00 replay=on";

// What the caller hands back: a reply's text, or one of these.
constexpr const char* kLost = "(the connection closed)";
// Refusals in a row count towards giving the study up: with the first at 106 ms, the one at 2000
// ms still leads to another connect, and the one at 5106 ms, five seconds on, ends the wait.
constexpr const char* kRefused = "(the connect was refused)";
// Breaks a run of refusals. After a refusal at 105 ms and this at 5200, the run starts afresh at
// 5300, so the refusal at 10200 is only 4900 ms into it and the wait goes on.
constexpr const char* kHeldBack = "(the connect was not made in time)";
// With queued=0 the study knows of no goto, as after a restart, so the next question carries the
// goto again.
constexpr const char* kNoGotoYet = "ok queued=0 settled=0 outcome=none time=? replay=off";

struct Reply {
  std::string text;
  // Counted from the start of the wait, not from the reply before, so the times in a case must not
  // go backwards.
  int at_ms;  // after the goto went out
};

// The last reply ends the wait and brings no further question, so `replies` and `asked` have the
// same length in every case.
struct Case {
  const char* name;
  bool by_progress;
  // May be a fraction: 0.01 is 10 ms, so a reply at 5 ms is followed by another question and one
  // at 11 ms times out.
  double wait_seconds;
  std::vector<Reply> replies;
  std::vector<std::string> asked;  // each question, "+" before one asked after a pause
  const char* outcome;
  int exit_status;
  // Stays false for the cases by status, even where the last position is the target itself.
  bool exact = false;
  // Looked for anywhere in the message, so a case pins only the words that matter to it.
  std::string message_part = "";
  std::string elsewhere_part = "";  // "" when the chart shows the target itself, or did not arrive
};

// "+" before a question asked after a pause; a connect with the pause before it in ms.
// Built by append: GCC 12 at -O3 warns falsely (-Wrestrict) of "+" + a std::string here.
std::string Shown(const WaitQuestion& question) {
  std::string shown;
  if (question.connect_first) {
    shown.append("connect after ")
        .append(std::to_string(std::chrono::duration_cast<milliseconds>(question.pause).count()))
        .append(" ms, ");
  } else {
    // Only the presence of this pause is shown, so its length can change without touching the
    // cases, while the pause before a connect is compared to the millisecond.
    if (question.pause > WaitClock::duration::zero()) shown.append("+");
    if (question.with_goto) shown.append("goto, ");
  }
  return shown.append(question.request);
}

// Stands in for the caller's connection handling: a loss, a failed connect and a real reply each
// go to their own function. No value comes back when there is nothing more to ask.
std::optional<WaitQuestion> Take(GotoWait& wait, const Reply& reply, WaitClock::time_point now) {
  if (reply.text == kLost) return TakeLoss(wait, now);
  // The flag keeps a refusal apart from a connect that merely ran out of time, since only refusals
  // show that the study may have gone.
  if (reply.text == kRefused || reply.text == kHeldBack) return TakeNoConnection(wait, reply.text == kRefused, now);
  return TakeReply(wait, reply.text, now);
}

TEST(GotoWait, AsksWhatTheRepliesCallForAndEndsAsTheLastOneSays) {
  // The same position as `before` below, so a status reply with it shows no move yet.
  const std::string before_goto = "time=2024-01-04T09:00:00 replay=on";
  // clang-format off
  const Case cases[] = {
      {"arrived in the first answer", true, 10, {{kArrived, 40}}, {"progress 10000"}, "arrived", kExitOk, true},
      {"a held answer that ran out asks for what is left", true, 10, {{kMoving, 9000}, {kArrived, 9500}},
       {"progress 10000", "progress 1000"}, "arrived", kExitOk, true},
      {"a study that answers at once is asked again after a pause", true, 10,
       {{kMoving, 1}, {kMoving, 3}, {kArrived, 5}}, {"progress 10000", "+progress", "+progress"}, "arrived", kExitOk,
       true},
      {"a position past the target is no exact arrival: a gap", true, 10,
       {{"ok queued=3 settled=3 outcome=arrived time=2024-01-08T09:30:00 replay=on", 40}}, {"progress 10000"},
       "arrived", kExitOk, false, "",
       "the chart has no bar at TIME '2024-01-05T10:30:00' and shows the next one, 2024-01-08T09:30:00 (a weekend"},
      {"a position before the target: inside a bar, or past the data", true, 10,
       {{"ok queued=3 settled=3 outcome=arrived time=2024-01-05T10:29:00 replay=on", 40}}, {"progress 10000"},
       "arrived", kExitOk, false, "",
       "the chart shows 2024-01-05T10:29:00, before TIME '2024-01-05T10:30:00': the start of the bar"},
      {"the wait runs out", true, 1, {{kMoving, 1000}}, {"progress 1000"}, "timed_out", kExitNotArrived, false,
       "no new position within 1 s; last status: time=? replay=on"},
      {"wait 0 looks once", true, 0, {{kMoving, 0}}, {"progress"}, "timed_out", kExitNotArrived, false,
       "within 0 s"},
      {"dropped", true, 10, {{"ok queued=3 settled=3 outcome=dropped time=? replay=on", 20}}, {"progress 10000"},
       "dropped", kExitDropped, false, "dropped TIME '2024-01-05T10:30:00' (goto #3)"},
      {"superseded", true, 10, {{kMoving, 9000}, {"ok queued=4 settled=4 outcome=arrived time=2024-01-05T11:00:00 replay=on", 9100}},
       {"progress 10000", "progress 1000"}, "superseded", kExitSuperseded, false, "goto (#4) replaced this one (#3)"},
      // A newer study's word: the move has ended, not as arrived, and an unknown field is passed over.
      {"an outcome this client does not know", true, 10,
       {{"ok queued=3 settled=3 outcome=paused eta=2 time=2024-01-05T10:30:00 replay=on", 20}}, {"progress 10000"},
       "ended_otherwise", kExitEndedOtherwise, false,
       "goto #3 ended as \"paused\", not as arrived: a word of a newer study's"},
      {"arrived where no position shows", true, 10, {{"ok queued=3 settled=3 outcome=arrived time=? replay=off", 20}},
       {"progress 10000"}, "arrived_unseen", kExitArrivedUnseen, false, "more than one chart"},
      {"an err reply ends it", true, 10, {{"err busy", 20}}, {"progress 10000"}, "", kExitErrorReply, false,
       "progress: err busy"},
      {"a text the study does not send", true, 10, {{"ok queued=x", 20}}, {"progress 10000"}, "", kExitNoAnswer},
      {"by status: the old position, a gap, then the target", false, 10,
       {{"ok " + before_goto, 2}, {"ok time=? replay=on", 4}, {"ok time=2024-01-05T10:30:00 replay=on", 6}},
       {"+status", "+status", "+status"}, "arrived", kExitOk},
      {"by status: a gap", false, 10, {{"ok time=? replay=on", 4}, {"ok time=2024-01-08T09:30:00 replay=on", 6}},
       {"+status", "+status"}, "arrived", kExitOk, false, "", "has no bar at TIME '2024-01-05T10:30:00'"},
      {"by status: the wait runs out", false, 0.01, {{"ok " + before_goto, 5}, {"ok " + before_goto, 11}},
       {"+status", "+status"}, "timed_out", kExitNotArrived, false, "last status: " + before_goto},
      // A study that stops answers the held question at once, then closes: a restart. The goto
      // goes out again, once the new connection's study has answered, for what is left.
      {"a restart in the wait", true, 10,
       {{kMoving, 1500}, {kLost, 1501}, {kRefused, 1506}, {kRefused, 1516}, {kNoGotoYet, 1520},
        {"ok queued=1 settled=1 outcome=arrived time=2024-01-05T10:30:00 replay=on", 4000}},
       {"progress 10000", "+progress", "connect after 5 ms, progress", "connect after 10 ms, progress",
        "connect after 20 ms, progress", "goto, progress 8480"},
       "arrived", kExitOk, true},
      {"a restart before the goto's reply", true, 10,
       {{kLost, 3}, {kNoGotoYet, 9}, {"ok queued=1 settled=0 outcome=none time=? replay=on", 20},
        {"ok queued=1 settled=1 outcome=arrived time=2024-01-05T10:30:00 replay=on", 25}},
       {"progress 10000", "connect after 5 ms, progress", "goto, progress 9991", "+progress"}, "arrived", kExitOk,
       true},
      {"refused past the grace: the study has gone", true, 20,
       {{kMoving, 100}, {kLost, 101}, {kRefused, 106}, {kRefused, 2000}, {kRefused, 5106}},
       {"progress 20000", "+progress", "connect after 5 ms, progress", "connect after 10 ms, progress",
        "connect after 20 ms, progress"},
       "", kExitNoAnswer, false, "it closed the connection during the wait, and every connect since was refused "
       "for 5 s, longer than a study takes to restart"},
      {"a connect held back is no refusal", true, 20,
       {{kLost, 100}, {kRefused, 105}, {kHeldBack, 5200}, {kRefused, 5300}, {kRefused, 10200}, {kNoGotoYet, 10210},
        {"ok queued=4 settled=4 outcome=arrived time=2024-01-05T10:30:00 replay=on", 10300}},
       {"progress 20000", "connect after 5 ms, progress", "connect after 10 ms, progress",
        "connect after 20 ms, progress", "connect after 40 ms, progress", "connect after 80 ms, progress",
        "goto, progress 9790"},
       "arrived", kExitOk, true},
      {"the wait runs out while the study is away", true, 1,
       {{kMoving, 100}, {kLost, 101}, {kRefused, 106}, {kRefused, 1000}},
       {"progress 1000", "+progress", "connect after 5 ms, progress", "connect after 10 ms, progress"}, "timed_out",
       kExitNotArrived, false,
       "no new position within 1 s: the connection to the study closed in the wait, and no new one was made in time; "
       "last status: time=? replay=on"},
      {"a study that comes back without progress", true, 10, {{kLost, 5}, {"err unknown command: progress", 12}},
       {"progress 10000", "connect after 5 ms, progress"}, "", kExitErrorReply, false,
       "progress: err unknown command: progress"},
      {"by status: a closed connection ends the wait", false, 10, {{kLost, 3}}, {"+status"}, "", kExitNoAnswer},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The clock's epoch serves as the start, as only the differences from it matter.
    const WaitClock::time_point started{};
    StudyStatus before;
    before.understood = true;
    before.has_position = true;
    before.position = {2024, 1, 4, 9, 0, 0};
    // Status replies carry no goto numbers, so that wait needs the earlier position to tell a move
    // from none. The progress wait goes by queued and settled instead.
    GotoWait wait = c.by_progress ? WaitByProgress(kTarget, c.wait_seconds, std::chrono::seconds(3), started)
                                  : WaitByStatus(kTarget, before, c.wait_seconds, std::chrono::seconds(3), started);
    const WaitQuestion first = FirstQuestion(wait);
    // By progress, the goto travels with the first question; by status, it does not.
    EXPECT_EQ(first.with_goto, c.by_progress) << c.name;
    WaitQuestion first_alone = first;  // the goto went with it: said apart, above
    first_alone.with_goto = false;
    std::vector<std::string> asked{Shown(first_alone)};
    for (const Reply& reply : c.replies) {
      // A wait that ended too early must not be fed the rest of its script.
      ASSERT_FALSE(wait.end) << c.name;
      // What is left is worked out from this time: in a 10 s wait, a new study's answer at 1520 ms
      // gives "goto, progress 8480".
      const std::optional<WaitQuestion> next = Take(wait, reply, started + milliseconds(reply.at_ms));
      if (next) asked.push_back(Shown(*next));
    }
    // Must stop the test on failure, as the checks below read through `end`.
    ASSERT_TRUE(wait.end) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
    EXPECT_EQ(wait.end->outcome, c.outcome) << c.name;
    // Only an unknown outcome is kept as a word, and "paused" is the one used above; a case with
    // another word needs this line changed.
    EXPECT_EQ(wait.end->other_word, wait.end->outcome == "ended_otherwise" ? "paused" : "") << c.name;
    EXPECT_EQ(wait.end->exit_status, c.exit_status) << c.name;
    EXPECT_EQ(wait.end->exact, c.exact) << c.name;
    EXPECT_NE(wait.end->message.find(c.message_part), std::string::npos) << c.name << ": " << wait.end->message;
    // Checked both ways, so an unexpected remark about another position fails too.
    EXPECT_EQ(wait.end->elsewhere.empty(), c.elsewhere_part.empty()) << c.name << ": " << wait.end->elsewhere;
    EXPECT_NE(wait.end->elsewhere.find(c.elsewhere_part), std::string::npos) << c.name << ": " << wait.end->elsewhere;
    // By progress, a loss leads to a new connect instead, so it never counts as closed there.
    EXPECT_EQ(wait.end->closed, !c.by_progress && c.replies.back().text == kLost) << c.name;
    // The exit status alone is not enough, since an unreadable reply ends with the same one. Nor
    // is a last refusal, which can also meet the end of the wait and time out.
    EXPECT_EQ(wait.end->gone, c.exit_status == kExitNoAnswer && c.by_progress && c.replies.back().text == kRefused)
        << c.name;
  }
}

}  // namespace
