/*
 * Sorts reply lines by their prefix, takes the text out of an ok reply and puts a study status
 * into words.
 */
#include "clients/reply_text.h"

#include "protocol/wire_words.h"

ReplyKind KindOf(std::string_view reply) {
  if (reply == kOkReply || reply.starts_with(kOkTextPrefix)) return ReplyKind::kOk;
  if (reply.starts_with(kErrorPrefix)) return ReplyKind::kError;
  return ReplyKind::kForeign;
}

// The result is a view into the bytes of `reply` and lives no longer than they do.
std::string_view OkText(std::string_view reply) {
  return reply.starts_with(kOkTextPrefix) ? reply.substr(kOkTextPrefix.size()) : std::string_view{};
}

std::string DescribeStatus(const StudyStatus& status) {
  if (!status.understood) return "a status this client does not know";
  if (status.has_position) return "the chart's replay is at " + PositionText(status.position);
  if (status.replay_on) return "no position yet: the study is moving the chart's replay";
  return "no replay on the chart";
}
