#include "cli/goto_wait.h"

#include <algorithm>

#include "cli/command_line.h"
#include "cli/reply_text.h"
#include "protocol/progress_request.h"
#include "protocol/target_reader.h"
#include "protocol/wire_words.h"

namespace {

// Between two questions to a study that does not wait: a sleep, not a spin, since its server
// thread shares the machine, and no shorter, since a shorter sleep on Windows does not sleep.
constexpr auto kWaitPoll = std::chrono::milliseconds(1);

// Between connects after a lost connection, doubling: a study that restarts listens again
// within a few of its calls, and one that takes longer is not asked a hundred times a second.
constexpr WaitClock::duration kFirstBackOff = std::chrono::milliseconds(5);
constexpr WaitClock::duration kLastBackOff = std::chrono::milliseconds(250);

// The plain "progress" for a look without waiting.
std::string ProgressQuestionText(int wait_ms) {
  return wait_ms > 0 ? ProgressRequest(wait_ms) : std::string(kProgressWord);
}

WaitQuestion ProgressQuestion(GotoWait& wait, WaitClock::duration pause, WaitClock::time_point now) {
  wait.request = ProgressQuestionText(wait.wait_ms);
  wait.sent = now;
  return {false, false, pause, wait.request, std::chrono::milliseconds(wait.wait_ms) + wait.timeout};
}

WaitQuestion StatusQuestion(GotoWait& wait) {
  wait.request = std::string(kStatusWord);
  return {false, false, kWaitPoll, wait.request, wait.timeout};
}

// A new connection, after the back-off, whose first question tells whether the study there
// serves it and has "progress", before the goto goes out again.
WaitQuestion ConnectQuestion(GotoWait& wait, WaitClock::duration pause) {
  wait.greeting = true;
  wait.request = std::string(kProgressWord);
  return {true, false, pause, wait.request, wait.timeout};
}

std::optional<WaitQuestion> End(GotoWait& wait, WaitEnd end) {
  wait.end = std::move(end);
  return std::nullopt;
}

// A reply that is neither the wait's nor an "err": not the study's.
std::optional<WaitQuestion> Unexpected(GotoWait& wait) {
  WaitEnd end;
  end.exit_status = kExitNoAnswer;
  end.unexpected = true;
  return End(wait, end);
}

std::optional<WaitQuestion> ErrorReply(GotoWait& wait, std::string_view reply) {
  WaitEnd end;
  end.exit_status = kExitErrorReply;
  // Only the request's first word is named, so an error to "progress 500" begins with "progress:
  // "; a request without a blank is named whole.
  end.message = wait.request.substr(0, wait.request.find(' ')) + ": " + Printable(reply);
  return End(wait, end);
}

// `how`, when the connection broke, says what became of it.
std::optional<WaitQuestion> TimedOut(GotoWait& wait, WaitEnd end, std::string_view status_text,
                                     std::string_view how = "") {
  end.outcome = "timed_out";
  end.exit_status = kExitNotArrived;
  end.message = "the chart showed no new position within " + SecondsText(wait.wait_seconds) + std::string(how);
  if (!status_text.empty()) {
    end.message += "; last status: " + Printable(status_text) + " (" + DescribeStatus(end.status) + ")";
  }
  return End(wait, end);
}

// The position the goto asks for, as the study reads its TIME; none when that is not six numbers.
std::optional<DateTimeFields> Asked(const GotoWait& wait) {
  DateTimeFields sent;
  if (ReadTarget(wait.target, sent).numbers != 6) return std::nullopt;
  return sent;
}

bool IsTarget(const GotoWait& wait, const StudyStatus& status) {
  const std::optional<DateTimeFields> sent = Asked(wait);
  return status.has_position && sent && status.position == *sent;
}

// A chart without a bar at the target shows the next bar that exists; one whose data end before
// it, the last. A target inside a bar shows the bar's start.
std::string Elsewhere(const GotoWait& wait, const StudyStatus& status) {
  const std::optional<DateTimeFields> sent = Asked(wait);
  if (!status.has_position || !sent || status.position == *sent) return "";
  const std::string time = "TIME '" + wait.target + "'";
  const std::string shown = PositionText(status.position);
  if (status.position > *sent) {
    return "the chart has no bar at " + time + " and shows the next one, " + shown +
           " (a weekend, a gap between sessions, or before the start of its data)";
  }
  return "the chart shows " + shown + ", before " + time + ": the start of the bar that TIME falls in, or the " +
         "last bar of its data when TIME is past their end";
}

// The study that serves the new connection, which may be another one, a restart's: it holds no
// goto of this client's, so the goto goes out again, and its first answer has the new serial.
std::optional<WaitQuestion> SendGotoAgain(GotoWait& wait, WaitClock::time_point now) {
  wait.greeting = false;
  wait.refused_since.reset();
  wait.serial = 0;
  wait.study_waits = true;
  wait.wait_ms = wait.wait_seconds > 0 ? ProgressWaitMs(wait.deadline - now) : 0;
  WaitQuestion question = ProgressQuestion(wait, WaitClock::duration::zero(), now);
  question.with_goto = true;
  return question;
}

std::optional<WaitQuestion> TakeProgress(GotoWait& wait, std::string_view reply, WaitClock::time_point now) {
  const ProgressReading reading = ReadProgressReply(reply);
  if (!reading.understood) return Unexpected(wait);
  wait.last_status = reading.status;
  wait.last_status_text = std::string(reading.status_text);
  if (wait.greeting) return SendGotoAgain(wait, now);
  // The first answer comes with our goto, one connection at a time: its count is our serial.
  if (wait.serial == 0) wait.serial = reading.progress.queued;
  WaitEnd end;
  end.serial = wait.serial;
  end.status = reading.status;
  // Built by insert: GCC 12 at -O3 warns falsely (-Wrestrict) of "#" + std::to_string(...) here.
  std::string number = std::to_string(end.serial);
  number.insert(0, 1, '#');
  switch (JudgeMove(end.serial, reading.progress, reading.status)) {
    case MoveVerdict::kArrived:
      end.outcome = OutcomeWord(MoveOutcome::kArrived);
      end.exact = IsTarget(wait, end.status);
      end.elsewhere = Elsewhere(wait, end.status);
      return End(wait, end);
    case MoveVerdict::kArrivedUnseen:
      end.outcome = "arrived_unseen";
      end.exit_status = kExitArrivedUnseen;
      end.message = "goto " + number + " arrived, but the reply shows no position (" +
                    std::string(reading.status_text) +
                    "): the study is probably on more than one chart, and another chart's instance spoke last; a "
                    "wait needs the study on one chart only";
      return End(wait, end);
    case MoveVerdict::kDropped:
      end.outcome = OutcomeWord(MoveOutcome::kDropped);
      end.exit_status = kExitDropped;
      end.message = "the study dropped TIME '" + wait.target + "' (goto " + number + "): it could not read it";
      return End(wait, end);
    case MoveVerdict::kEndedOtherwise:
      end.outcome = "ended_otherwise";
      end.other_word = reading.progress.other_word;
      end.exit_status = kExitEndedOtherwise;
      end.message = "goto " + number + " ended as \"" + Printable(end.other_word) +
                    "\", not as arrived: a word of a newer study's, which this corvane does not know; " +
                    DescribeStatus(reading.status);
      return End(wait, end);
    case MoveVerdict::kSuperseded:
      end.outcome = "superseded";
      end.exit_status = kExitSuperseded;
      end.message = "another client's goto (#" + std::to_string(reading.progress.settled) + ") replaced this one (" +
                    number + ") before its move ended; " + DescribeStatus(reading.status);
      return End(wait, end);
    case MoveVerdict::kMoving: break;
  }
  if (now >= wait.deadline) return TimedOut(wait, end, reading.status_text);
  if (wait.study_waits && AnsweredAtOnce(wait.wait_ms, now - wait.sent)) wait.study_waits = false;
  if (!wait.study_waits) {
    // A library that answers at once is asked again after a pause, with the plain question. A
    // study that stops answers a held question at once too, and then closes the connection:
    // the loss that follows sets this right.
    wait.wait_ms = 0;
    return ProgressQuestion(wait, kWaitPoll, now);
  }
  wait.wait_ms = ProgressWaitMs(wait.deadline - now);
  return ProgressQuestion(wait, WaitClock::duration::zero(), now);
}

std::optional<WaitQuestion> TakeStatus(GotoWait& wait, std::string_view reply, WaitClock::time_point now) {
  WaitEnd end;
  end.status = ReadStatus(OkText(reply));
  if (Arrived(wait.watch, end.status)) {
    end.outcome = OutcomeWord(MoveOutcome::kArrived);
    end.elsewhere = Elsewhere(wait, end.status);
    return End(wait, end);
  }
  if (now >= wait.deadline) return TimedOut(wait, end, OkText(reply));
  return StatusQuestion(wait);
}

}  // namespace

GotoWait WaitByProgress(std::string target, double wait_seconds, WaitClock::duration timeout,
                        WaitClock::time_point started) {
  GotoWait wait;
  wait.target = std::move(target);
  wait.wait_seconds = wait_seconds;
  // The cast is needed because fractional seconds, such as 1.5, do not convert implicitly to the
  // clock's whole ticks.
  wait.deadline =
      started + std::chrono::duration_cast<WaitClock::duration>(std::chrono::duration<double>(wait_seconds));
  wait.timeout = timeout;
  wait.sent = started;
  // --wait 0 looks once: the plain "progress" answers at once.
  wait.wait_ms = wait_seconds > 0 ? ProgressWaitMs(wait.deadline - started) : 0;
  return wait;
}

GotoWait WaitByStatus(std::string target, const StudyStatus& before, double wait_seconds, WaitClock::duration timeout,
                      WaitClock::time_point started) {
  // This fills the fields both kinds share; the progress ones it also sets are not read once
  // `by_progress` is false.
  GotoWait wait = WaitByProgress(std::move(target), wait_seconds, timeout, started);
  wait.by_progress = false;
  DateTimeFields fields;
  ReadTarget(wait.target, fields);
  wait.watch = WatchArrival(before, fields);
  return wait;
}

WaitQuestion FirstQuestion(GotoWait& wait) {
  if (!wait.by_progress) return StatusQuestion(wait);
  WaitQuestion question = ProgressQuestion(wait, WaitClock::duration::zero(), wait.sent);
  question.with_goto = true;
  return question;
}

std::optional<WaitQuestion> TakeReply(GotoWait& wait, std::string_view reply, WaitClock::time_point now) {
  // The kind is settled first, so TakeProgress and TakeStatus see only "ok" replies.
  switch (KindOf(reply)) {
    case ReplyKind::kOk: break;
    case ReplyKind::kError: return ErrorReply(wait, reply);
    case ReplyKind::kForeign: return Unexpected(wait);
  }
  return wait.by_progress ? TakeProgress(wait, reply, now) : TakeStatus(wait, reply, now);
}

std::optional<WaitQuestion> TakeLoss(GotoWait& wait, WaitClock::time_point) {
  if (!wait.by_progress) {
    // A library without "progress" cannot say which goto a new connection's study holds.
    WaitEnd end;
    end.exit_status = kExitNoAnswer;
    end.closed = true;
    return End(wait, end);
  }
  // Tried again whatever is left of the wait: the study may be back at once.
  wait.refused_since.reset();
  wait.back_off = kFirstBackOff;
  return ConnectQuestion(wait, wait.back_off);
}

std::optional<WaitQuestion> TakeNoConnection(GotoWait& wait, bool refused, WaitClock::time_point now) {
  if (!refused) {
    wait.refused_since.reset();  // something listens, and holds the connect back: not gone
  } else if (!wait.refused_since) {
    wait.refused_since = now;
  }
  if (wait.refused_since && now - *wait.refused_since >= kRestartGrace) {
    WaitEnd end;
    end.exit_status = kExitNoAnswer;
    end.status = wait.last_status;
    end.gone = true;
    end.message = "it closed the connection during the wait, and every connect since was refused for " +
                  SecondsText(std::chrono::duration<double>(kRestartGrace).count()) +
                  ", longer than a study takes to restart. Put it back on its chart; the goto it was moving to is "
                  "lost: run it again";
    return End(wait, end);
  }
  if (now >= wait.deadline) {
    WaitEnd end;
    end.status = wait.last_status;
    return TimedOut(wait, end, wait.last_status_text,
                    ": the connection to the study closed in the wait, and no new one was made in time");
  }
  wait.back_off = std::min(wait.back_off * 2, kLastBackOff);
  return ConnectQuestion(wait, std::min(wait.back_off, wait.deadline - now));
}
