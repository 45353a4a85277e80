#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/arrival.h"
#include "platform/monotonic_clock.h"
#include "protocol/date_time_fields.h"
#include "protocol/status_text.h"

// goto --wait after the goto's "ok", reply by reply and free of I/O: the caller sends what it
// is told, hands back each reply with the time it came, and reports the end it is given. By
// "progress" the study numbers the goto and says when its move has ended; by "status", for a
// library without "progress", the position is compared with the one before the goto.
//
// A wait by progress outlives its connection: a study removed from its chart and added again
// (a restart) closes it and listens anew a moment later, without the goto. The caller then
// connects again when told, and the goto goes out again on the new connection for what is left
// of the wait, once the study there has answered a first "progress". While every connect is
// refused for longer than kRestartGrace, the study has gone, and the wait ends at once.
using WaitClock = MonotonicClock;

// Longer than a study takes to listen again after its restart (the platform's next call, or a
// program that loads it anew), as the Python client's restart_grace.
inline constexpr std::chrono::seconds kRestartGrace{5};

// How the wait ended, for the words and the JSON.
struct WaitEnd {
  // The wire's "arrived" or "dropped", or "arrived_unseen", "ended_otherwise", "superseded",
  // "timed_out"; empty when a reply was not one the wait can use (`message` says which).
  std::string_view outcome;
  std::string other_word;    // ended_otherwise: the outcome word, as the study gave it
  int exit_status = 0;       // corvane's exit status
  std::string message;       // for stderr when the status is not 0
  bool unexpected = false;   // the reply was not the study's: the caller names the port
  bool closed = false;       // the connection closed without the reply: the caller says so
  bool gone = false;         // nothing listens any more: the caller names the port before `message`
  bool exact = false;        // arrived, by the study's count, on the target itself
  std::string elsewhere;     // arrived on a position other than the target: what that means
  std::uint64_t serial = 0;  // the goto's serial; 0 when waiting by status
  StudyStatus status;        // the status in the last reply
};

// The next line to send and how long its reply may take. The first question of a wait by
// progress goes out in the goto's own write; every other one after the goto's reply, the ones
// to a study that does not wait (or to status) after a short pause. After a lost connection,
// the pause comes before a new connect, which `reply_time` bounds with the reply to `request`.
struct WaitQuestion {
  bool connect_first = false;
  bool with_goto = false;  // the goto's line goes first, in the same write
  WaitClock::duration pause{};
  std::string request;
  WaitClock::duration reply_time{};
};

struct GotoWait {
  bool by_progress = true;
  std::string target;  // the TIME as sent
  double wait_seconds = 0;
  WaitClock::time_point deadline;
  WaitClock::duration timeout{};
  // By progress.
  std::uint64_t serial = 0;    // the goto's, from the first answer
  int wait_ms = 0;             // the MS of the question in flight
  WaitClock::time_point sent;  // when it went out
  bool study_waits = true;     // false once a "progress MS" came back at once
  // Across a lost connection.
  bool greeting = false;  // the question in flight is a new connection's first "progress"
  WaitClock::duration back_off{};
  std::optional<WaitClock::time_point> refused_since;  // every connect since then was refused
  StudyStatus last_status;                             // from the last "progress" answered
  std::string last_status_text;
  // By status.
  ArrivalWatch watch;
  // The question in flight and, once `end` is set, how it all ended.
  std::string request;
  std::optional<WaitEnd> end;
};

// A wait by progress whose first question goes out with the goto, at `started`.
GotoWait WaitByProgress(std::string target, double wait_seconds, WaitClock::duration timeout,
                        WaitClock::time_point started);

// A wait by status, for a library without "progress"; `before` is the status read before the
// goto went out at `started`.
GotoWait WaitByStatus(std::string target, const StudyStatus& before, double wait_seconds, WaitClock::duration timeout,
                      WaitClock::time_point started);

// The wait's first question.
WaitQuestion FirstQuestion(GotoWait& wait);

// Takes the reply to the question in flight, come at `now`: the next question, or nothing once
// `wait.end` says how the wait ended.
std::optional<WaitQuestion> TakeReply(GotoWait& wait, std::string_view reply, WaitClock::time_point now);

// The connection broke at `now` before the reply to the question in flight (or the goto's own)
// came: closed, cut off within a line, or a send that failed. Next: a new connection, or, for a
// wait by status, the end.
std::optional<WaitQuestion> TakeLoss(GotoWait& wait, WaitClock::time_point now);

// The connect that the question asked for failed at `now`: `refused` (nothing listens), or not
// made in time. Next: another connect after a longer pause, or the end.
std::optional<WaitQuestion> TakeNoConnection(GotoWait& wait, bool refused, WaitClock::time_point now);
