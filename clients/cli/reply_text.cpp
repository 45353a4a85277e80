/*
 * Turns the reply lines of the protocol into words for a terminal and into JSON. A reply is
 * classed by its prefix, the text behind that prefix goes to the protocol's readers, and the
 * structures they fill feed both the Describe functions and the JSON members. A text that cannot
 * be read travels as a false flag, not as an exception, and ends up as null members or a sentence
 * saying so. Nothing here keeps state between calls.
 */
#include "cli/reply_text.h"

#include <cstdio>

#include "protocol/command_table.h"
#include "protocol/wire_words.h"

namespace {

// Both keys are written on every path, so a consumer can rely on them. A null "replay" means the
// status could not be read, while false means it was read and the flag is off.
void AddStatusMembers(JsonObject& json, const StudyStatus& status) {
  if (!status.understood) {
    json.Null("position").Null("replay");
    return;
  }
  if (status.has_position) {
    json.Text("position", PositionText(status.position));
  } else {
    json.Null("position");
  }
  json.Bool("replay", status.replay_on);
}

// Without a space, find gives npos and substr keeps the whole request: "status" stays "status",
// and "goto X" becomes "goto".
std::string_view CommandWord(std::string_view request) { return request.substr(0, request.find(' ')); }

// An addition as the protocol's documents name it.
std::string AdditionWords(const std::string& addition) {
  return addition == kProgressWaitAddition ? "progress MS" : addition;
}

void AddInfoMembers(JsonObject& json, std::string_view reply) {
  ServerInfo info;
  if (!ReadInfoReply(reply, info)) {
    // These names mirror the members written below for a readable reply, so a member added there
    // needs its null here.
    json.Null("version").Null("process").Null("pid").Null("charts").Null("commands").Null("additions");
    json.Text("words", "an info this client does not know");
    return;
  }
  json.Text("version", info.version).Text("process", info.process).Number("pid", info.pid);
  json.Number("charts", info.charts).Texts("commands", info.commands).Texts("additions", info.additions);
  json.Text("words", DescribeInfo(info));
}

// Whether the counts can be a study's: a move ends only after its goto is stored, and a move has
// an outcome once, and only once, it has ended.
bool AddsUp(const Progress& progress) {
  // With 3 queued, 2 settled and kArrived both halves hold. 2 queued with 3 settled fails the
  // first half, and 0 settled with kArrived fails the second.
  return progress.settled <= progress.queued && (progress.outcome == MoveOutcome::kNone) == (progress.settled == 0);
}

}  // namespace

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
    // below 0x20. As unsigned char it is kept as it is.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      // Doubled so that a backslash followed by n in the input stays distinct from an escaped line
      // feed.
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02x", byte);
          out += escape;
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

ReplyKind KindOf(std::string_view reply) {
  // The bare word must match the whole reply and the prefix includes its space, so "okay" is
  // foreign.
  if (reply == kOkReply || reply.starts_with(kOkTextPrefix)) return ReplyKind::kOk;
  if (reply.starts_with(kErrorPrefix)) return ReplyKind::kError;
  return ReplyKind::kForeign;
}

std::string_view OkText(std::string_view reply) {
  return reply.starts_with(kOkTextPrefix) ? reply.substr(kOkTextPrefix.size()) : std::string_view{};
}

std::string DescribeStatus(const StudyStatus& status) {
  if (!status.understood) return "a status this client does not know";
  // A position outranks replay_on, which only chooses between the two wordings without one.
  if (status.has_position) return "the chart's replay is at " + PositionText(status.position);
  // Set from the study's request to stop or launch a replay until it sees one run: that may
  // never come (a dropped TIME after a stop, a launch the platform does not carry out).
  if (status.replay_on) {
    return "no position: the study has asked the platform to stop or launch the chart's replay and has not seen "
           "a replay run since";
  }
  return "no replay on the chart";
}

ProgressReading ReadProgressReply(std::string_view reply) {
  ProgressReading reading;
  if (!reply.starts_with(kOkTextPrefix) || !ReadProgress(OkText(reply), reading.progress, reading.status_text)) {
    return reading;
  }
  // Filled in before the counts are judged: when only the counts fail, understood is false but the
  // status stays readable, and ReplyJson still writes its members beside the null counts.
  reading.status = ReadStatus(reading.status_text);
  reading.understood = reading.status.understood && AddsUp(reading.progress);
  return reading;
}

std::string DescribeProgress(const ProgressReading& reading) {
  if (!reading.understood) return "a progress this client does not know";
  const Progress& p = reading.progress;
  const auto how = [](const Progress& progress) -> std::string {
    switch (progress.outcome) {
      case MoveOutcome::kArrived: return "it arrived";
      case MoveOutcome::kDropped: return "the study dropped it";
      case MoveOutcome::kOther:
        return "it ended as \"" + Printable(progress.other_word) +
               "\", not as arrived (a word of a newer study's, which this corvane does not know)";
      case MoveOutcome::kNone: break;  // not with a settled serial: ReadProgressReply refuses that
    }
    return "";
  };
  std::string words;
  // Tested first because 0 settled of 0 queued would also satisfy the next condition, where there
  // is no outcome to describe.
  if (p.queued == 0) {
    words = "no goto since the study was loaded";
  } else if (p.settled >= p.queued) {
    words = "goto #" + std::to_string(p.queued) + ", the latest, has ended: " + how(p);
  } else {
    // Not "moving": a goto without TIME never ends, and one not yet taken has not started.
    words = "goto #" + std::to_string(p.queued) + ", the latest, has not ended";
    // With 5 queued, 3 settled and kArrived this reads "goto #5, the latest, has not ended; #3
    // ended last: it arrived". The outcome belongs to the settled goto, not to the latest.
    words += p.settled == 0 ? "; none has ended yet" : "; #" + std::to_string(p.settled) + " ended last: " + how(p);
  }
  return words + "; " + DescribeStatus(reading.status);
}

bool ReadInfoReply(std::string_view reply, ServerInfo& info) {
  return reply.starts_with(kOkTextPrefix) && ReadInfo(OkText(reply), info);
}

std::string DescribeInfo(const ServerInfo& info) {
  std::string words = "Corvane Link " + Printable(info.version) + " in " + Printable(info.process) + " (process " +
                      std::to_string(info.pid) + "), on " + std::to_string(info.charts) +
                      (info.charts == 1 ? " chart" : " charts");
  if (info.charts > 1) words += " (it belongs on one chart per process)";
  words += "; additions beyond the basic protocol: ";
  for (std::size_t i = 0; i < info.additions.size(); ++i) {
    words += (i == 0 ? "" : ", ") + Printable(AdditionWords(info.additions[i]));
  }
  if (info.additions.empty()) words += "none";
  return words;
}

JsonObject ReplyJson(std::string_view request, std::string_view reply) {
  JsonObject json;
  json.Text("request", request).Text("reply", reply).Bool("ok", KindOf(reply) == ReplyKind::kOk);
  // An error or foreign reply carries just the three members above.
  if (KindOf(reply) != ReplyKind::kOk) return json;
  // The reply does not name its command, so the request decides how its text is read. Other
  // commands, such as "ping", add no members.
  const std::string_view word = CommandWord(request);
  if (word == kStatusWord) {
    const StudyStatus status = ReadStatus(OkText(reply));
    AddStatusMembers(json, status);
    json.Text("words", DescribeStatus(status));
  } else if (word == kProgressWord) {
    const ProgressReading reading = ReadProgressReply(reply);
    if (reading.understood) {
      json.Number("queued", reading.progress.queued)
          .Number("settled", reading.progress.settled)
          .Text("outcome", OutcomeWord(reading.progress));
    } else {
      json.Null("queued").Null("settled").Null("outcome");
    }
    AddStatusMembers(json, reading.status);
    json.Text("words", DescribeProgress(reading));
  } else if (word == kInfoWord) {
    AddInfoMembers(json, reply);
  }
  return json;
}
