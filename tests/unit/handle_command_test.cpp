/*
 * Calls HandleCommand directly, with no server or socket, and checks both the reply and what the
 * command leaves in shared_state. The tests play the study's part by writing the status and
 * progress fields themselves. They do so under state_lock, in a scope that ends before
 * HandleCommand is called, since a command may take that lock itself. The fixture makes the shared
 * state anew after each test, so serials and counters start from their values at load.
 */
#include "server/handle_command.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/program_thread.h"
#include "protocol/command_table.h"
#include "protocol/progress_text.h"
#include "protocol/status_text.h"
#include "shared/shared_state.h"
#include "support/case_table.h"
#include "support/shared_state_reset.h"

namespace {

// The copy returned is made before the guard lets the lock go, so a caller can compare it without
// holding anything.
std::string PendingTarget() {
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  return shared_state.pending_target;
}

// The waiting target, its serial, the progress counters with the status "progress" shows, and
// the one "status" shows, as one text.
std::string SharedTexts() {
  // One hold covers all the fields, so the text shows a single moment and two such texts can be
  // compared whole.
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  return "target=" + shared_state.pending_target + " serial=" + std::to_string(shared_state.pending_serial.load()) + " " +
         ProgressText(shared_state.progress, shared_state.progress_status.text) + " status=" + shared_state.status_line;
}

class HandleCommandTest : public ::testing::Test {
 protected:
  // The lock is remade here as well, so a test that starts a thread has to join it, and let go of
  // any hold, before its body ends.
  void TearDown() override { ResetSharedState(); }
};

TEST_F(HandleCommandTest, RepliesByteForByte) {
  struct Case {
    std::string request;
    std::string reply;
  };
  // The rows run in order on one shared state: the single goto above the "progress" rows is what
  // makes them say queued=1, so a goto added before them changes their replies. A command word
  // ends at the first blank only. A tab or "\r" stays part of it, and a leading blank leaves an
  // empty word. The last row gives its lengths because of the NUL inside: 21 bytes of "err unknown
  // command: " and the 5 of the word make 26.
  const Case cases[] = {
      {"ping", "ok pong"},
      {"ping and some text", "ok pong"},
      {"hello", "ok name=SierraChart v=1 caps=goto,power"},
      {"hello there", "ok name=SierraChart v=1 caps=goto,power"},
      {"status", "ok time=? replay=off"},
      {"status now", "ok time=? replay=off"},
      {"power", "ok"},
      {"power off", "ok"},
      {"goto 2024-01-05T10:30:00", "ok"},
      {"progress", "ok queued=1 settled=0 outcome=none time=? replay=off"},
      {"progress and more", "ok queued=1 settled=0 outcome=none time=? replay=off"},
      {"Progress", "err unknown command: Progress"},
      {"", "err unknown command: "},
      {" ping", "err unknown command: "},
      {"PING", "err unknown command: PING"},
      {"ping\tx", "err unknown command: ping\tx"},
      {"pin", "err unknown command: pin"},
      {"pingg", "err unknown command: pingg"},
      {"ping\r", "err unknown command: ping\r"},
      {"bogus with argument", "err unknown command: bogus"},
      {std::string("pi\0ng", 5), std::string("err unknown command: pi\0ng", 26)},
  };
  for (const Case& c : cases) EXPECT_EQ(HandleCommand(c.request), c.reply) << "request: " << c.request;
}

TEST_F(HandleCommandTest, GotoQueuesItsWholeArgumentUnchanged) {
  struct Case {
    std::string request;
    std::string pending;
  };
  // One blank after the word is cut and the rest is kept byte for byte: "goto  x" leaves " x", and
  // the 8 bytes of "goto a\0b" leave 3. With no argument, an empty target is stored.
  const Case cases[] = {
      {"goto 2024-01-05T10:30:00", "2024-01-05T10:30:00"},
      {"goto", ""},
      {"goto ", ""},
      {"goto a text with blanks", "a text with blanks"},
      {"goto  x", " x"},
      {"goto 2024-01-05T10:30:00\r", "2024-01-05T10:30:00\r"},
      {std::string("goto a\0b", 8), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    {
      const std::lock_guard<SystemLock> lock(shared_state.state_lock);
      // Put back for each case, so the two rows with an empty argument show that goto overwrites
      // an older target with an empty one instead of leaving it.
      shared_state.pending_target = "an older target";
    }
    EXPECT_EQ(HandleCommand(c.request), "ok");
    EXPECT_EQ(PendingTarget(), c.pending) << "request: " << c.request;
  }
}

TEST_F(HandleCommandTest, OnlyTheLastOfTwoGotosWaits) {
  HandleCommand("goto 2024-01-05T10:30:00");
  HandleCommand("goto 2024-02-01T00:00:00");
  // The pending target is a single slot, not a queue: the second goto writes over the first.
  EXPECT_EQ(PendingTarget(), "2024-02-01T00:00:00");
}

TEST_F(HandleCommandTest, StatusShowsThePublishedText) {
  {
    const std::lock_guard<SystemLock> lock(shared_state.state_lock);
    // Stored without the "ok " in front, which the reply adds.
    shared_state.status_line = "time=2024-01-05T10:30:00 replay=on";
  }
  EXPECT_EQ(HandleCommand("status"), "ok time=2024-01-05T10:30:00 replay=on");
}

TEST_F(HandleCommandTest, EveryGotoTakesTheNextSerialAndProgressShowsTheSettledMove) {
  HandleCommand("goto 2024-01-05T10:30:00");
  HandleCommand("goto");
  HandleCommand("goto 2024-02-01T00:00:00");
  {
    const std::lock_guard<SystemLock> lock(shared_state.state_lock);
    // The bare goto in the middle counts too, so three calls bring the serial to 3.
    EXPECT_EQ(shared_state.pending_serial.load(), 3u);
    // Settled stays one behind the three queued, so a reply that mixed up the two counters would
    // show.
    shared_state.progress.settled = 2;
    shared_state.progress.outcome = MoveOutcome::kDropped;
    // Another chart published last: "status" shows it, "progress" the chart that settled.
    shared_state.status_line = "time=? replay=off";
    shared_state.progress_status = PositionStatus(DateTimeFields{2024, 1, 5, 10, 30, 0});
  }
  EXPECT_EQ(HandleCommand("progress"), "ok queued=3 settled=2 outcome=dropped time=2024-01-05T10:30:00 replay=on");
  EXPECT_EQ(HandleCommand("status"), "ok time=? replay=off");
}

// While another thread holds the lock, a command whose row runs without it answers, and every
// other waits (a word without a row too, as the basic protocol has it).
TEST_F(HandleCommandTest, TakesTheLockAsTheCommandsRowSays) {
  // "nope" has no row in the table, and is expected to wait like a command that shares the state.
  // The rest come from the table itself, so a new row is tested without a change here.
  std::vector<std::pair<std::string, CommandLock>> cases{{"nope", CommandLock::kShared}};
  for (const CommandRow& row : kCommandRows) cases.emplace_back(row.word, row.lock);
  for (const auto& [word, lock] : cases) {
    std::unique_lock<SystemLock> held(shared_state.state_lock);
    std::string reply;
    // The thread writes `reply` through a reference, so it is read only after Join, and both it
    // and `word` outlive the thread because the join is in the same pass of the loop.
    ProgramThread asker([&word, &reply] { reply = HandleCommand(word); });
    if (lock == CommandLock::kNone) {
      EXPECT_TRUE(asker.JoinWithin(10'000)) << word;
    } else {
      // A look only: it cannot answer before the lock is let go.
      EXPECT_FALSE(asker.JoinWithin(20)) << word;
    }
    // Has to come before Join: a command waiting for this lock could not end while it is held
    // here.
    held.unlock();
    asker.Join();
    EXPECT_FALSE(reply.empty()) << word;
  }
}

// Every command of the table but the one that takes a target, bare and with an argument, and
// words that are none: each leaves the texts and the progress counters as they were.
TEST_F(HandleCommandTest, OtherCommandsLeaveTheSharedTextsAlone) {
  // Two gotos, so that the serial and the queued count are 2. With the fields set below, every
  // part of the text differs from its value at load, and a command that reset one would be
  // noticed.
  HandleCommand("goto 2024-01-05T10:30:00");
  HandleCommand("goto kept");
  {
    const std::lock_guard<SystemLock> lock(shared_state.state_lock);
    shared_state.progress.settled = 1;
    shared_state.progress.outcome = MoveOutcome::kArrived;
    shared_state.status_line = "time=2024-02-01T00:00:00 replay=on";
    shared_state.progress_status = PositionStatus(DateTimeFields{2024, 1, 5, 10, 30, 0});
  }
  std::vector<std::string> requests{"", "nope x"};
  for (const std::vector<std::string>& row : ReadCaseTable("commands.tsv")) {
    // The row that takes a target is left out because it is meant to change these texts.
    if (row.at(1) == "TIME") continue;
    requests.push_back(row.at(0));
    requests.push_back(row.at(0) + " x");
  }
  const std::string before = SharedTexts();
  // The starting text is spelled out once, so the comparisons in the loop rest on known contents
  // and not merely on two equal results.
  EXPECT_EQ(before,
            "target=kept serial=2 queued=2 settled=1 outcome=arrived time=2024-01-05T10:30:00 replay=on "
            "status=time=2024-02-01T00:00:00 replay=on");
  for (const std::string& request : requests) {
    HandleCommand(request);
    // Compared after each request, not once at the end, so a failure names the request that caused
    // it.
    EXPECT_EQ(SharedTexts(), before) << "request: " << request;
  }
}

}  // namespace
