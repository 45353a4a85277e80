// corvane: a command-line client of the Corvane Link study.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "clients/arrival.h"
#include "clients/command_line.h"
#include "clients/line_connection.h"
#include "clients/reply_text.h"
#include "protocol/target_reader.h"

namespace {

// Short against the study's call interval, so that the brief status without a position that
// follows a goto is seen.
constexpr auto kWaitPoll = std::chrono::milliseconds(5);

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
    case ReplyKind::kForeign:
      Fail("unexpected reply from " + address + ": '" + reply + "' (is another program using that port?)", status);
      return false;
  }
  return false;
}

int RunSimple(const Session& session) {
  std::string reply;
  int status = kExitNoAnswer;
  if (!AskStudy(session, session.line.command, reply, status)) return status;
  std::printf("%s\n", reply.c_str());
  if (status == kExitOk && session.line.command == "status") {
    std::printf("%s\n", DescribeStatus(ReadStatus(OkText(reply))).c_str());
  }
  return status;
}

// Status is asked for before the goto, so that a position left from before is not taken for
// the new one.
int RunGoto(const Session& session) {
  const CommandLine& line = session.line;
  std::string reply;
  int status = kExitNoAnswer;
  StudyStatus before;
  if (line.wait_seconds > 0) {
    if (!AskStudy(session, "status", reply, status)) return status;
    if (status != kExitOk) return Fail("status: " + reply, status);
    before = ReadStatus(OkText(reply));
  }
  if (!AskStudy(session, "goto " + line.time, reply, status)) return status;
  std::printf("%s\n", reply.c_str());
  std::fflush(stdout);
  if (status != kExitOk || line.wait_seconds <= 0) return status;

  DateTimeFields target;
  ReadTarget(line.time, target);
  ArrivalWatch watch = WatchArrival(before, target);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(line.wait_seconds);
  std::string last_seen;
  do {
    if (!AskStudy(session, "status", reply, status)) return status;
    if (status != kExitOk) return Fail("status: " + reply, status);
    last_seen = std::string(OkText(reply));
    const StudyStatus seen = ReadStatus(last_seen);
    if (Arrived(watch, seen)) {
      std::printf("%s\n", DescribeStatus(seen).c_str());
      return kExitOk;
    }
    std::this_thread::sleep_for(kWaitPoll);
  } while (std::chrono::steady_clock::now() < deadline);
  return Fail("the chart showed no new position within " + SecondsText(line.wait_seconds) +
                  "; last status: " + last_seen + " (" + DescribeStatus(ReadStatus(last_seen)) + ")",
              kExitNotArrived);
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  std::string error;
  switch (ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), line, error)) {
    case ParseOutcome::kHelp: std::fputs(ClientUsage().c_str(), stdout); return kExitOk;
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
  return line.command == "goto" ? RunGoto(session) : RunSimple(session);
}
