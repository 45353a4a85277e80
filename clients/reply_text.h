#pragma once

#include <string>
#include <string_view>

#include "protocol/status_text.h"

// What a reply line says, by its first word.
enum class ReplyKind {
  kOk,       // "ok", or "ok " and a text
  kError,    // "err " and a message
  kForeign,  // neither: something other than the study answered
};

ReplyKind KindOf(std::string_view reply);

// The text after "ok " ("" for a bare "ok").
std::string_view OkText(std::string_view reply);

// The status in words, e.g. "the chart's replay is at 2024-01-05T10:30:00".
std::string DescribeStatus(const StudyStatus& status);
