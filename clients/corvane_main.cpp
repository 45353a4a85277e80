// corvane: a command-line client of the Corvane Link study.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clients/arrival.h"
#include "clients/command_line.h"
#include "clients/json_writer.h"
#include "clients/line_connection.h"
#include "clients/reply_text.h"
#include "protocol/target_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far below the study's call interval (10 ms), so a move is seen to end within a fraction of a
// call, yet a sleep, not a spin: the study's server thread shares the machine.
constexpr auto kWaitPoll = std::chrono::microseconds(300);

struct Session {
  const CommandLine& line;
  LineConnection& connection;
};

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "corvane: %s\n", message.c_str());
  return status;
}

std::string Address(const CommandLine& line) { return "127.0.0.1:" + std::to_string(line.port); }

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

void PrintLine(const std::string& text) {
  std::printf("%s\n", text.c_str());
  // The goto's "ok" goes out before a long wait, and a reader on a pipe should see it then.
  std::fflush(stdout);
}

int Unexpected(const CommandLine& line, const std::string& reply) {
  return Fail("unexpected reply from " + Address(line) + ": '" + reply + "' (is another program using that port?)",
              kExitNoAnswer);
}

// Asks once; on anything but an "ok" or "err" reply, prints why and returns false.
bool AskStudy(const Session& session, const std::string& request, std::string& reply, int& status) {
  const int timeout_ms = static_cast<int>(session.line.timeout_seconds * 1000);
  const AskOutcome outcome = session.connection.Ask(request, timeout_ms, reply);
  const std::string address = Address(session.line);
  status = kExitNoAnswer;
  switch (outcome) {
    case AskOutcome::kClosed:
      Fail(address + " closed the connection without a reply (is another program using that port?)", status);
      return false;
    case AskOutcome::kNoReply:
      Fail("no reply from " + address + " within " + SecondsText(session.line.timeout_seconds) +
               " (the study serves one client at a time: is another connected? or another program holds the port)",
           status);
      return false;
    case AskOutcome::kReply: break;
  }
  switch (KindOf(reply)) {
    case ReplyKind::kOk: status = kExitOk; return true;
    case ReplyKind::kError: status = kExitErrorReply; return true;
    case ReplyKind::kForeign: status = Unexpected(session.line, reply); return false;
  }
  return false;
}

bool IsUnknownProgress(const std::string& reply) {
  return reply == std::string(kUnknownCommandPrefix) + std::string(kProgressWord);
}

int RunSimple(const Session& session) {
  const CommandLine& line = session.line;
  std::string reply;
  int status = kExitNoAnswer;
  if (!AskStudy(session, line.command, reply, status)) return status;
  if (line.json) {
    PrintLine(ReplyJson(line.command, reply).Render());
  } else {
    PrintLine(reply);
    if (status == kExitOk && line.command == kStatusWord) PrintLine(DescribeStatus(ReadStatus(OkText(reply))));
    if (status == kExitOk && line.command == kProgressWord) PrintLine(DescribeProgress(ReadProgressReply(reply)));
  }
  if (line.command == kProgressWord && IsUnknownProgress(reply)) {
    Fail("this study's library is older than the progress command", status);
  }
  return status;
}

// How a goto --wait ended, for the words and the JSON.
struct WaitEnd {
  const char* outcome = "timed_out";  // "arrived", "dropped", "superseded" or "timed_out"
  std::uint64_t serial = 0;    // the goto's serial; 0 when waiting by status
  std::string request;         // the last request of the wait, and its reply
  std::string reply;
  StudyStatus status;          // the status within that reply
  Clock::time_point started;
};

// The last reply of the wait, with how the move ended, as one JSON object.
void PrintWaitJson(const CommandLine& line, const WaitEnd& end) {
  JsonObject arrival;
  arrival.Text("outcome", end.outcome).Text("target", line.time);
  if (end.serial != 0) {
    arrival.Number("goto", end.serial);
  } else {
    arrival.Null("goto");
  }
  arrival.Bool("exact", end.serial != 0);
  if (end.status.has_position) {
    arrival.Text("position", PositionText(end.status.position));
  } else {
    arrival.Null("position");
  }
  arrival.Decimal("seconds", std::chrono::duration<double>(Clock::now() - end.started).count());
  PrintLine(ReplyJson(end.request, end.reply).Object("arrival", arrival).Render());
}

int ReportWaitEnd(const CommandLine& line, const WaitEnd& end, int status, const std::string& message) {
  if (line.json) {
    PrintWaitJson(line, end);
  } else if (status == kExitOk) {
    PrintLine(DescribeStatus(end.status));
  }
  return status == kExitOk ? status : Fail(message, status);
}

int ReportTimeout(const CommandLine& line, WaitEnd& end, const std::string& status_text) {
  end.outcome = "timed_out";
  return ReportWaitEnd(line, end, kExitNotArrived,
                       "the chart showed no new position within " + SecondsText(line.wait_seconds) +
                           "; last status: " + status_text + " (" + DescribeStatus(end.status) + ")");
}

// Exact: the study numbers every goto it stores and says which move ended last, and how. The
// "progress" right after our goto, on the same connection, gives our number: the study serves
// one connection at a time, so no other goto can come between.
int WaitByProgress(const Session& session, Clock::time_point deadline, WaitEnd& end) {
  const CommandLine& line = session.line;
  end.request = std::string(kProgressWord);
  int status = kExitNoAnswer;
  for (;;) {
    if (!AskStudy(session, end.request, end.reply, status)) return status;
    if (status != kExitOk) return Fail("progress: " + end.reply, status);
    const ProgressReading reading = ReadProgressReply(end.reply);
    if (!reading.understood) return Unexpected(line, end.reply);
    if (end.serial == 0) end.serial = reading.progress.queued;
    end.status = reading.status;
    const std::string number = "#" + std::to_string(end.serial);
    switch (JudgeMove(end.serial, reading.progress)) {
      case MoveVerdict::kArrived: end.outcome = "arrived"; return ReportWaitEnd(line, end, kExitOk, "");
      case MoveVerdict::kDropped:
        end.outcome = "dropped";
        return ReportWaitEnd(line, end, kExitDropped,
                             "the study dropped TIME '" + line.time + "' (goto " + number + "): it could not read it");
      case MoveVerdict::kSuperseded:
        end.outcome = "superseded";
        return ReportWaitEnd(line, end, kExitSuperseded,
                             "another client's goto (#" + std::to_string(reading.progress.settled) +
                                 ") replaced this one (" + number + ") before its move ended; " +
                                 DescribeStatus(reading.status));
      case MoveVerdict::kMoving: break;
    }
    if (Clock::now() >= deadline) {
      std::string_view status_text;
      Progress ignored;
      ReadProgress(OkText(end.reply), ignored, status_text);
      return ReportTimeout(line, end, std::string(status_text));
    }
    std::this_thread::sleep_for(kWaitPoll);
  }
}

// The fallback for a library without "progress": status compared with the one before the goto.
int WaitByStatus(const Session& session, const StudyStatus& before, Clock::time_point deadline, WaitEnd& end) {
  const CommandLine& line = session.line;
  DateTimeFields target;
  ReadTarget(line.time, target);
  ArrivalWatch watch = WatchArrival(before, target);
  end.request = std::string(kStatusWord);
  int status = kExitNoAnswer;
  for (;;) {
    if (!AskStudy(session, end.request, end.reply, status)) return status;
    if (status != kExitOk) return Fail("status: " + end.reply, status);
    end.status = ReadStatus(OkText(end.reply));
    if (Arrived(watch, end.status)) {
      end.outcome = "arrived";
      return ReportWaitEnd(line, end, kExitOk, "");
    }
    if (Clock::now() >= deadline) return ReportTimeout(line, end, std::string(OkText(end.reply)));
    std::this_thread::sleep_for(kWaitPoll);
  }
}

int RunGoto(const Session& session) {
  const CommandLine& line = session.line;
  const bool wait = line.wait_seconds > 0;
  std::string reply;
  int status = kExitNoAnswer;
  bool exact = false;
  StudyStatus before;
  if (wait) {
    // Asked before the goto: whether the study can say when the move ends, and if not, the
    // status that the fallback must not take for the new position.
    if (!AskStudy(session, std::string(kProgressWord), reply, status)) return status;
    if (status == kExitOk) {
      if (!ReadProgressReply(reply).understood) return Unexpected(line, reply);
      exact = true;
    } else if (IsUnknownProgress(reply)) {
      if (!AskStudy(session, std::string(kStatusWord), reply, status)) return status;
      if (status != kExitOk) return Fail("status: " + reply, status);
      before = ReadStatus(OkText(reply));
    } else {
      return Fail("progress: " + reply, status);
    }
  }
  const std::string request = std::string(kGotoWord) + " " + line.time;
  if (!AskStudy(session, request, reply, status)) return status;
  PrintLine(line.json ? ReplyJson(request, reply).Render() : reply);
  if (status != kExitOk || !wait) return status;

  WaitEnd end;
  end.started = Clock::now();
  const auto deadline = end.started + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(line.wait_seconds));
  return exact ? WaitByProgress(session, deadline, end) : WaitByStatus(session, before, deadline, end);
}

std::optional<std::string> PortVariable() {
  const char* value = std::getenv("CORVANE_PORT");
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  std::string error;
  switch (ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), PortVariable(), line, error)) {
    case ParseOutcome::kHelp: std::fputs(ClientUsage().c_str(), stdout); return kExitOk;
    case ParseOutcome::kVersion: PrintLine(ClientVersion()); return kExitOk;
    case ParseOutcome::kError: return Fail(error + " (corvane --help shows the usage)", kExitRefused);
    case ParseOutcome::kRun: break;
  }
  LineConnection connection(line.port);
  if (!connection.connected()) {
    return Fail("no server on " + Address(line) + " (is the study on a chart, and is its Port " +
                    std::to_string(line.port) + "?)",
                kExitNoAnswer);
  }
  const Session session{line, connection};
  return line.command == kGotoWord ? RunGoto(session) : RunSimple(session);
}
