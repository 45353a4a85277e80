#include "clients/reply_text.h"

#include <cstdio>

namespace {

constexpr std::string_view kTimeField = "time=";
constexpr std::string_view kReplayField = " replay=";

}  // namespace

ReplyKind KindOf(std::string_view reply) {
  if (reply == "ok" || reply.starts_with("ok ")) return ReplyKind::kOk;
  if (reply.starts_with("err ")) return ReplyKind::kError;
  return ReplyKind::kForeign;
}

std::string_view OkText(std::string_view reply) { return reply.size() > 3 ? reply.substr(3) : std::string_view{}; }

StudyStatus ReadStatus(std::string_view text) {
  StudyStatus status;
  const std::size_t replay_at = text.find(kReplayField);
  if (!text.starts_with(kTimeField) || replay_at == std::string_view::npos) return status;
  const std::string_view time = text.substr(kTimeField.size(), replay_at - kTimeField.size());
  const std::string_view replay = text.substr(replay_at + kReplayField.size());
  if (replay != "on" && replay != "off") return status;
  status.replay_on = replay == "on";
  if (time == "?") {
    status.understood = true;
    return status;
  }
  // The study writes a position only while a replay is present.
  if (!status.replay_on || ReadTargetTime(time, status.position) != time.size()) return status;
  status.understood = true;
  status.has_position = true;
  return status;
}

std::string DescribeStatus(const StudyStatus& status) {
  if (!status.understood) return "a status this client does not know";
  if (status.has_position) return "the chart's replay is at " + TimeText(status.position);
  if (status.replay_on) return "no position yet: the study is moving the chart's replay";
  return "no replay on the chart";
}

std::string TimeText(const TargetTime& time) {
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}
