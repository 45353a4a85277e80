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
#include "platform/console.h"
#include "platform/monotonic_clock.h"
#include "protocol/command_table.h"
#include "protocol/line_bounds.h"
#include "protocol/progress_text.h"

namespace {

using Clock = MonotonicClock;

// Between two questions to a study that does not wait: a sleep, not a spin, since its server
// thread shares the machine, and no shorter, since a shorter sleep on Windows does not sleep.
constexpr auto kWaitPoll = std::chrono::milliseconds(1);

// What goes to stdout at the end with --json: one object, whatever happened.
struct Output {
  bool json = false;
  JsonObject object;
  std::string error;
};

struct Session {
  const CommandLine& line;
  LineClient& connection;
  Output& out;
};

int Fail(Output& out, const std::string& message, int status) {
  std::fprintf(stderr, "corvane: %s\n", message.c_str());
  if (out.error.empty()) out.error = message;
  return status;
}

int Finish(Output& out, int status) {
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

// What a time-out says first: the limit that ran out, and that a longer one may be all it takes.
std::string TimeoutAdvice(const CommandLine& line) {
  return " (--timeout " + SecondsText(line.timeout_seconds) +
         "; a longer one helps when the study or the machine is busy)";
}

// What came back for a request.
enum class Heard {
  kAnswer,   // "ok" or "err": the study's
  kForeign,  // a line that is not the study's
  kNothing,  // no line at all
};

// SIGINT, SIGTERM, Ctrl-C, Ctrl-Break or the console's closing, while corvane waited: the exit
// status that shells give a program ended by it, 130 or 143.
int Interrupted(Output& out, const std::string& what) {
  const Interruption interruption = InterruptionSeen();
  return Fail(out, std::string("interrupted by ") + interruption.name + what, interruption.exit_status);
}

// Waits for the reply to `request`, already sent, until `deadline`, `allowed` seconds after the
// start of what it bounds; on anything but an "ok" or "err" reply, says why. `on_no_reply` goes
// after the message of a time-out or an interruption.
Heard AwaitReply(const Session& session, const std::string& request, Clock::time_point deadline, double allowed,
                 std::string& reply, int& status, const std::string& on_no_reply = "") {
  const LineOutcome outcome = session.connection.Receive(deadline, reply);
  const std::string address = Address(session.line);
  status = kExitNoAnswer;
  switch (outcome) {
    case LineOutcome::kClosed:
      Fail(session.out,
           address + " closed the connection after '" + Printable(request) +
               "' without a reply (the study does so to a line that looks like an HTTP request: one ending in "
               "' HTTP/1.1', a POST, a Host: line; and to its client when it is removed from the chart)",
           status);
      return Heard::kNothing;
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
      session.connection.Abort();
      Fail(session.out,
           "timed out: no reply from " + address + " within " + SecondsText(allowed) + TimeoutAdvice(session.line) +
               "; otherwise another client is connected (the study serves one at a time), or another program holds "
               "the port" +
               on_no_reply,
           status);
      return Heard::kNothing;
    case LineOutcome::kStopped:
      // A reset, so that the study is free for its next client at once, a reply it holds for us
      // included, and nothing of ours still queued is read.
      session.connection.Abort();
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
  session.connection.Send(request + "\n");  // a failed send shows as a closed connection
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
int ReportWaitEnd(const Session& session, const GotoWait& wait, const std::string& last_reply,
                  WaitClock::time_point started) {
  const CommandLine& line = session.line;
  const WaitEnd& end = *wait.end;
  if (end.unexpected) return Unexpected(session, last_reply);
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
    session.out.object.Object("arrival", arrival).Object("last", ReplyJson(wait.request, last_reply));
  } else if (end.exit_status == kExitOk) {
    PrintLine(DescribeStatus(end.status));
    // A note, not a failure: stdout stays as scripts read it.
    if (!end.elsewhere.empty()) std::fprintf(stderr, "corvane: %s\n", end.elsewhere.c_str());
  }
  return end.exit_status == kExitOk ? kExitOk : Fail(session.out, end.message, end.exit_status);
}

// Carries out what the wait asks, one question at a time, from `question` on.
int RunWait(const Session& session, GotoWait& wait, WaitQuestion question, WaitClock::time_point started) {
  Clock::time_point sent = started;
  std::string reply;
  int status = kExitNoAnswer;
  for (;;) {
    if (!question.with_goto) {
      if (question.pause_first) std::this_thread::sleep_for(kWaitPoll);
      sent = Clock::now();
      session.connection.Send(question.request + "\n");  // a failed send shows as a closed connection
    }
    const double allowed = std::chrono::duration<double>(question.reply_time).count();
    if (AwaitReply(session, question.request, sent + question.reply_time, allowed, reply, status,
                   "; the study has the goto, and the chart goes on to TIME (corvane progress tells)") !=
        Heard::kAnswer) {
      return status;
    }
    const std::optional<WaitQuestion> next = TakeReply(wait, reply, Clock::now());
    if (!next) return ReportWaitEnd(session, wait, reply, started);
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
  session.connection.Send(request + "\n" + (asked_with_goto ? first.request + "\n" : ""));
  const Clock::duration held = asked_with_goto ? first.reply_time - timeout : Clock::duration::zero();
  const Heard heard =
      AwaitReply(session, request, deadline + held, line.timeout_seconds + std::chrono::duration<double>(held).count(),
                 reply, status, "; the study may have read the goto all the same: corvane progress tells");
  if (heard != Heard::kNothing) session.out.object = ReplyJson(request, reply);
  if (heard != Heard::kAnswer) return status;
  if (!line.json) PrintLine(reply);
  if (status != kExitOk || !wait) return status;
  return RunWait(session, goto_wait, first, started);
}

std::optional<std::string> PortVariable() {
  const char* value = std::getenv("CORVANE_PORT");
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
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
    case CommandLineOutcome::kUsage: std::fputs(ClientUsage().c_str(), stderr); return kExitRefused;
    case CommandLineOutcome::kError:
      out.object = NoReplyJson(std::nullopt);
      return Finish(out, Fail(out, error + " (corvane --help shows the usage)", kExitRefused));
    case CommandLineOutcome::kRun: break;
  }
  // Ended by a signal or a console event, corvane resets its connection and exits 130 or 143.
  WatchForInterrupt();
  // --timeout bounds the whole exchange, the connect included.
  const Clock::time_point deadline = Clock::now() + Seconds(line.timeout_seconds);
  LineClient connection(line.port, deadline, LineClient::Connect::kOnce);
  if (!connection.connected()) {
    out.object = NoReplyJson(line.command == kGotoWord ? "goto " + line.target : line.command);
    if (InterruptRequested()) return Finish(out, Interrupted(out, " while connecting to " + Address(line)));
    const std::string why = Clock::now() >= deadline
                                ? "timed out: no connection to " + Address(line) + " within " +
                                      SecondsText(line.timeout_seconds) + TimeoutAdvice(line) +
                                      "; otherwise the study's queue of waiting clients is full, or something holds "
                                      "the port"
                                : "nothing listens on " + Address(line) +
                                      ", or the study is busy and its queue is full (it serves one client at a time)";
    return Finish(out, Fail(out, why, kExitNoAnswer));
  }
  const Session session{line, connection, out};
  return Finish(out, line.command == kGotoWord ? RunGoto(session, deadline) : RunSimple(session, deadline));
}
