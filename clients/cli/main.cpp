// corvane: a command-line client of the Corvane Link study.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "cli/goto_wait.h"
#include "cli/json_writer.h"
#include "cli/reply_text.h"
#include "line_client/line_client.h"
#include "platform/client_sockets.h"
#include "platform/console.h"
#include "platform/monotonic_clock.h"
#include "protocol/command_table.h"
#include "protocol/line_bounds.h"
#include "protocol/progress_text.h"

namespace {

using Clock = MonotonicClock;

// What goes to stdout at the end with --json: one object, whatever happened.
struct Output {
  bool json = false;
  JsonObject object;
  std::string error;
  bool goto_answered = false;  // the goto's reply is in `object`, and printed; a goto sent again keeps it
};

struct Session {
  const CommandLine& line;
  std::optional<LineClient>& connection;  // made again when a goto --wait loses it
  Output& out;
};

int Fail(Output& out, const std::string& message, int status) {
  std::fprintf(stderr, "corvane: %s\n", message.c_str());
  if (out.error.empty()) out.error = message;
  return status;
}

// SIGINT, SIGTERM, Ctrl-C, Ctrl-Break or the console's closing, while corvane waited: the exit
// status that shells give a program ended by it, 130 or 143.
int Interrupted(Output& out, const std::string& what) {
  const Interruption interruption = InterruptionSeen();
  return Fail(out, std::string("interrupted by ") + interruption.name + what, interruption.exit_status);
}

int Finish(Output& out, int status) {
  // A signal that came while corvane waited for nothing (before its connect, say) ends it all the
  // same, with the status that shells expect of a program it ended.
  if (InterruptRequested() && status != InterruptionSeen().exit_status) {
    status = Interrupted(out, " before corvane was done");
  }
  if (!out.json) return status;
  if (out.error.empty()) {
    out.object.Null("error");
  } else {
    out.object.Text("error", out.error);
  }
  out.object.Number("exit", static_cast<std::uint64_t>(status));
  std::printf("%s\n", out.object.Render().c_str());
  return status;
}

// The object of a request that got no reply, or of no request at all.
JsonObject NoReplyJson(const std::optional<std::string>& request) {
  JsonObject json;
  if (request) {
    json.Text("request", *request);
  } else {
    json.Null("request");
  }
  json.Null("reply").Bool("ok", false);
  return json;
}

std::string Address(const CommandLine& line) { return "127.0.0.1:" + std::to_string(line.port); }

Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void PrintLine(const std::string& text) {
  std::printf("%s\n", text.c_str());
  // The goto's "ok" goes out before a long wait, and a reader on a pipe should see it then.
  std::fflush(stdout);
}

int Unexpected(const Session& session, const std::string& reply) {
  return Fail(session.out,
              "unexpected reply from " + Address(session.line) + ": '" + Printable(reply) +
                  "' (is another program using that port?)",
              kExitNoAnswer);
}

std::string ClosedWithoutReply(const Session& session, const std::string& request) {
  return Address(session.line) + " closed the connection after '" + Printable(request) +
         "' without a reply (the study does so to a line that looks like an HTTP request: one ending in "
         "' HTTP/1.1', a POST, a Host: line; and to its client when it is removed from the chart)";
}

// What a time-out says after the limit that ran out: the likeliest cause first. The study
// serves one client at a time, and the next one waits, unanswered, while it serves another.
std::string ReplyAdvice(const CommandLine& line) {
  return ": another client is probably connected (the study serves one at a time); otherwise the study or the "
         "machine is busy, and a longer --timeout than " +
         SecondsText(line.timeout_seconds) + " helps, or another program holds the port";
}

// A connect waits, where the system does not refuse it, while the study's queue of waiting
// clients is full: other clients wait for the one it serves.
std::string ConnectAdvice(const CommandLine& line) {
  return ": the study's queue of waiting clients is probably full (it serves one client at a time, and others wait "
         "for it); otherwise the machine is busy, and a longer --timeout than " +
         SecondsText(line.timeout_seconds) + " helps, or something else holds the port";
}

// A refused connect: nothing listens, or, where the system refuses a connect past a full queue
// (Windows), the study serves another client and others wait.
std::string Refused(const CommandLine& line) {
  if (kFullBacklogRefuses) {
    return "nothing listens on " + Address(line) +
           ", or the study is busy and its queue is full (it serves one client at a time)";
  }
  return "nothing listens on " + Address(line) + " (is the study on a chart, with its Port input at " +
         std::to_string(line.port) + "?)";
}

// What came back for a request.
enum class Heard {
  kAnswer,   // "ok" or "err": the study's
  kForeign,  // a line that is not the study's
  kNothing,  // no line at all
  kLost,     // the connection closed first, for a caller that connects again (nothing said)
};

// Whether a closed connection ends the run or is for the caller to make again.
enum class OnClose { kFail, kReport };

// Waits for the reply to `request`, already sent, until `deadline`, `allowed` seconds after the
// start of what it bounds; on anything but an "ok" or "err" reply, says why. `on_no_reply` goes
// after the message of a time-out or an interruption.
Heard AwaitReply(const Session& session, const std::string& request, Clock::time_point deadline, double allowed,
                 std::string& reply, int& status, const std::string& on_no_reply = "",
                 OnClose on_close = OnClose::kFail) {
  const LineOutcome outcome = session.connection->Receive(deadline, reply);
  const std::string address = Address(session.line);
  status = kExitNoAnswer;
  const bool closed = outcome == LineOutcome::kClosed || outcome == LineOutcome::kCutOff;
  if (closed && on_close == OnClose::kReport) return Heard::kLost;
  switch (outcome) {
    case LineOutcome::kClosed: Fail(session.out, ClosedWithoutReply(session, request), status); return Heard::kNothing;
    case LineOutcome::kCutOff:
      Fail(session.out, address + " closed the connection within a reply (is another program using that port?)",
           status);
      return Heard::kNothing;
    case LineOutcome::kTooLong:
      Fail(session.out,
           address + " sent more than " + std::to_string(kMaxReplyLineBytes) +
               " bytes without a line end (is another program using that port?)",
           status);
      return Heard::kNothing;
    case LineOutcome::kTimedOut:
      // Gone for good: a line of ours still queued in the study is not to be read by its next client.
      session.connection->Abort();
      Fail(session.out,
           "timed out: no reply from " + address + " within " + SecondsText(allowed) + ReplyAdvice(session.line) +
               on_no_reply,
           status);
      return Heard::kNothing;
    case LineOutcome::kStopped:
      // A reset, so that the study is free for its next client at once, a reply it holds for us
      // included, and nothing of ours still queued is read.
      session.connection->Abort();
      status = Interrupted(session.out, " while waiting for the reply to '" + Printable(request) +
                                            "': the connection to " + address + " was reset" + on_no_reply);
      return Heard::kNothing;
    case LineOutcome::kLine: break;
  }
  switch (KindOf(reply)) {
    case ReplyKind::kOk: status = kExitOk; break;
    case ReplyKind::kError: status = kExitErrorReply; break;
    case ReplyKind::kForeign: status = Unexpected(session, reply); return Heard::kForeign;
  }
  return Heard::kAnswer;
}

Heard Ask(const Session& session, const std::string& request, Clock::time_point deadline, std::string& reply,
          int& status) {
  session.connection->Send(request + "\n");  // a failed send shows as a closed connection
  return AwaitReply(session, request, deadline, session.line.timeout_seconds, reply, status);
}

bool IsUnknownCommand(const std::string& reply, std::string_view word) {
  return reply == std::string(kUnknownCommandPrefix) + std::string(word);
}

bool IsUnknownProgress(const std::string& reply) { return IsUnknownCommand(reply, kProgressWord); }

// A library older than "info" has only "hello" to say of itself, the same for every study.
int ReportInfo(const Session& session, const std::string& reply, int status) {
  if (IsUnknownCommand(reply, kInfoWord)) {
    return Fail(session.out,
                "this study's library is older than the info command (before " +
                    std::string(RowOf(Command::kInfo).added_in) + "): corvane hello is all it tells",
                status);
  }
  if (status != kExitOk) return status;
  ServerInfo info;
  if (!ReadInfoReply(reply, info)) return Unexpected(session, reply);
  if (!session.line.json) PrintLine(DescribeInfo(info));
  return status;
}

int RunSimple(const Session& session, Clock::time_point deadline) {
  const CommandLine& line = session.line;
  std::string reply;
  int status = kExitNoAnswer;
  const Heard heard = Ask(session, line.command, deadline, reply, status);
  session.out.object = heard == Heard::kNothing ? NoReplyJson(line.command) : ReplyJson(line.command, reply);
  if (heard != Heard::kAnswer) return status;
  if (!line.json) {
    PrintLine(reply);
    if (status == kExitOk && line.command == kStatusWord) PrintLine(DescribeStatus(ReadStatus(OkText(reply))));
    if (status == kExitOk && line.command == kProgressWord) PrintLine(DescribeProgress(ReadProgressReply(reply)));
  }
  if (line.command == kProgressWord && IsUnknownProgress(reply)) {
    Fail(session.out, "this study's library is older than the progress command", status);
  }
  if (line.command == kInfoWord) return ReportInfo(session, reply, status);
  return status;
}

// The end of a goto --wait: its words, and the arrival in the JSON.
// `last_request` and `last_reply`: the last question answered, none when no reply came.
int ReportWaitEnd(const Session& session, const GotoWait& wait, const std::string& last_request,
                  const std::string& last_reply, WaitClock::time_point started) {
  const CommandLine& line = session.line;
  const WaitEnd& end = *wait.end;
  if (end.unexpected) return Unexpected(session, last_reply);
  if (end.closed) return Fail(session.out, ClosedWithoutReply(session, wait.request), end.exit_status);
  if (end.gone) {
    return Fail(session.out, "the study on " + Address(line) + " has gone: " + end.message, end.exit_status);
  }
  if (end.outcome.empty()) return Fail(session.out, end.message, end.exit_status);
  if (line.json) {
    JsonObject arrival;
    arrival.Text("outcome", end.outcome);
    if (end.other_word.empty()) {
      arrival.Null("outcome_word");
    } else {
      arrival.Text("outcome_word", end.other_word);
    }
    arrival.Text("target", line.target);
    if (end.serial != 0) {
      arrival.Number("goto", end.serial);
    } else {
      arrival.Null("goto");
    }
    arrival.Bool("exact", end.exact);
    if (end.status.has_position) {
      arrival.Text("position", PositionText(end.status.position));
    } else {
      arrival.Null("position");
    }
    arrival.Decimal("seconds", std::chrono::duration<double>(Clock::now() - started).count());
    session.out.object.Object("arrival", arrival);
    if (last_request.empty()) {
      session.out.object.Null("last");
    } else {
      session.out.object.Object("last", ReplyJson(last_request, last_reply));
    }
  } else if (end.exit_status == kExitOk) {
    PrintLine(DescribeStatus(end.status));
    // A note, not a failure: stdout stays as scripts read it.
    if (!end.elsewhere.empty()) std::fprintf(stderr, "corvane: %s\n", end.elsewhere.c_str());
  }
  return end.exit_status == kExitOk ? kExitOk : Fail(session.out, end.message, end.exit_status);
}

// What a message of a wait says when no reply came: the goto is still the study's.
constexpr const char* kGotoStands = "; the study has the goto, and the chart goes on to TIME (corvane progress tells)";

// The goto's reply, which comes before that of the question sent with it: printed the first time.
Heard AwaitGotoReply(const Session& session, Clock::time_point deadline, double allowed, std::string& reply,
                     int& status, OnClose on_close) {
  const CommandLine& line = session.line;
  const std::string request = std::string(kGotoWord) + " " + line.target;
  const Heard heard = AwaitReply(session, request, deadline, allowed, reply, status,
                                 "; the study may have read the goto all the same: corvane progress tells", on_close);
  if (heard == Heard::kLost || heard == Heard::kNothing || session.out.goto_answered) return heard;
  session.out.goto_answered = true;
  session.out.object = ReplyJson(request, reply);
  if (heard == Heard::kAnswer && !line.json) PrintLine(reply);
  return heard;
}

// Carries out what the wait asks, from `question` on: one already sent with the goto when
// `in_flight`, a step still to take otherwise.
int RunWait(const Session& session, GotoWait& wait, WaitQuestion question, bool in_flight,
            WaitClock::time_point started) {
  const CommandLine& line = session.line;
  Clock::time_point sent = started;
  std::string reply;
  std::string last_request;
  std::string last_reply;
  int status = kExitNoAnswer;
  for (;;) {
    std::optional<WaitQuestion> next;
    const double allowed = std::chrono::duration<double>(question.reply_time).count();
    Heard heard = Heard::kAnswer;
    if (!in_flight) {
      if (question.pause > Clock::duration::zero()) std::this_thread::sleep_for(question.pause);
      sent = Clock::now();
      if (question.connect_first) {
        session.connection->Abort();
        session.connection.emplace(line.port, sent + question.reply_time, LineClient::Connect::kOnce);
        if (!session.connection->connected()) {
          if (InterruptRequested()) {
            return Interrupted(session.out, " while connecting again to " + Address(line) + kGotoStands);
          }
          const Clock::time_point now = Clock::now();
          next = TakeNoConnection(wait, now < sent + question.reply_time, now);
          if (!next) return ReportWaitEnd(session, wait, last_request, last_reply, started);
          question = *next;
          continue;
        }
      }
      const std::string goto_line = question.with_goto ? std::string(kGotoWord) + " " + line.target + "\n" : "";
      session.connection->Send(goto_line + question.request + "\n");  // a failed send shows as a closed connection
      if (question.with_goto) {
        heard = AwaitGotoReply(session, sent + question.reply_time, allowed, reply, status, OnClose::kReport);
        if (heard == Heard::kAnswer && status != kExitOk) return Fail(session.out, "goto: " + Printable(reply), status);
      }
    }
    in_flight = false;
    if (heard == Heard::kAnswer) {
      heard = AwaitReply(session, question.request, sent + question.reply_time, allowed, reply, status, kGotoStands,
                         OnClose::kReport);
    }
    if (heard == Heard::kLost) {
      next = TakeLoss(wait, Clock::now());
    } else if (heard != Heard::kAnswer) {
      return status;
    } else {
      last_request = question.request;
      last_reply = reply;
      next = TakeReply(wait, reply, Clock::now());
    }
    if (!next) return ReportWaitEnd(session, wait, last_request, last_reply, started);
    question = *next;
  }
}

int RunGoto(const Session& session, Clock::time_point deadline) {
  const CommandLine& line = session.line;
  const bool wait = line.wait_seconds.has_value();
  const std::string request = std::string(kGotoWord) + " " + line.target;
  session.out.object = NoReplyJson(request);
  std::string reply;
  int status = kExitNoAnswer;
  // The goto goes out only once the study answers on this connection: while it serves another
  // client, our line would wait in its queue and be carried out after we gave up.
  if (Ask(session, std::string(kProgressWord), deadline, reply, status) != Heard::kAnswer) return status;
  const bool has_progress = status == kExitOk;
  if (has_progress && !ReadProgressReply(reply).understood) return Unexpected(session, reply);
  StudyStatus before;
  if (wait && !has_progress) {
    if (!IsUnknownProgress(reply)) return Fail(session.out, "progress: " + Printable(reply), status);
    // The status that the fallback must not take for the new position.
    if (Ask(session, std::string(kStatusWord), deadline, reply, status) != Heard::kAnswer) return status;
    if (status != kExitOk) return Fail(session.out, "status: " + Printable(reply), status);
    before = ReadStatus(OkText(reply));
  }

  const Clock::time_point started = Clock::now();
  const double wait_seconds = line.wait_seconds.value_or(0);
  const Clock::duration timeout = Seconds(line.timeout_seconds);
  GotoWait goto_wait = has_progress ? WaitByProgress(line.target, wait_seconds, timeout, started)
                                    : WaitByStatus(line.target, before, wait_seconds, timeout, started);
  const WaitQuestion first = FirstQuestion(goto_wait);
  // With the wait in the same write: one round trip, and the move's end as soon as it comes. A
  // study that waits holds the goto's reply with the wait's, so it may take the wait too.
  const bool asked_with_goto = wait && first.with_goto;
  session.connection->Send(request + "\n" + (asked_with_goto ? first.request + "\n" : ""));
  const Clock::duration held = asked_with_goto ? first.reply_time - timeout : Clock::duration::zero();
  // A wait by progress outlives the connection: the goto goes out again on a new one.
  const Heard heard =
      AwaitGotoReply(session, deadline + held, line.timeout_seconds + std::chrono::duration<double>(held).count(),
                     reply, status, asked_with_goto ? OnClose::kReport : OnClose::kFail);
  if (heard == Heard::kLost) return RunWait(session, goto_wait, *TakeLoss(goto_wait, Clock::now()), false, started);
  if (heard != Heard::kAnswer) return status;
  if (status != kExitOk || !wait) return status;
  return RunWait(session, goto_wait, first, asked_with_goto, started);
}

std::optional<std::string> PortVariable() {
  const char* value = std::getenv("CORVANE_PORT");
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: ended by a signal or a console event from now on, corvane resets its
  // connection, if any, and exits 130 or 143, with its one JSON object under --json.
  WatchForInterrupt();
  CommandLine line;
  std::string error;
  const CommandLineOutcome parsed =
      ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), PortVariable(), line, error);
  Output out;
  out.json = line.json;
  switch (parsed) {
    case CommandLineOutcome::kHelp:
      if (out.json) {
        out.object.Text("usage", ClientUsage());
      } else {
        std::fputs(ClientUsage().c_str(), stdout);
      }
      return Finish(out, kExitOk);
    case CommandLineOutcome::kVersion:
      if (out.json) {
        out.object.Text("version", ClientVersionNumber());
      } else {
        PrintLine(ClientVersion());
      }
      return Finish(out, kExitOk);
    case CommandLineOutcome::kUsage: std::fputs(ClientUsage().c_str(), stderr); return Finish(out, kExitRefused);
    case CommandLineOutcome::kError:
      out.object = NoReplyJson(std::nullopt);
      return Finish(out, Fail(out, error + " (corvane --help shows the usage)", kExitRefused));
    case CommandLineOutcome::kRun: break;
  }
  // --timeout bounds the whole exchange, the connect included.
  const Clock::time_point deadline = Clock::now() + Seconds(line.timeout_seconds);
  std::optional<LineClient> connection;
  connection.emplace(line.port, deadline, LineClient::Connect::kOnce);
  if (!connection->connected()) {
    out.object = NoReplyJson(line.command == kGotoWord ? "goto " + line.target : line.command);
    if (InterruptRequested()) return Finish(out, Interrupted(out, " while connecting to " + Address(line)));
    const std::string why = Clock::now() >= deadline ? "timed out: no connection to " + Address(line) + " within " +
                                                           SecondsText(line.timeout_seconds) + ConnectAdvice(line)
                                                     : Refused(line);
    return Finish(out, Fail(out, why, kExitNoAnswer));
  }
  const Session session{line, connection, out};
  return Finish(out, line.command == kGotoWord ? RunGoto(session, deadline) : RunSimple(session, deadline));
}
