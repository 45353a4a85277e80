#pragma once

#include <string>
#include <string_view>

#include "cli/json_writer.h"
#include "protocol/info_text.h"
#include "protocol/progress_text.h"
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

// `bytes` for a message on a terminal: each control byte written as \r, \n, \t or \xHH, and a
// backslash as \\, so that no reply can move the cursor or fake a line.
std::string Printable(std::string_view bytes);

// Seconds for a message, e.g. "0.5 s".
std::string SecondsText(double seconds);

// The status in words, e.g. "the chart's replay is at 2024-01-05T10:30:00".
std::string DescribeStatus(const StudyStatus& status);

// A "progress" reply's text, read.
struct ProgressReading {
  // False for any text the study does not send, counts that do not add up included (settled past
  // queued, an outcome with none settled, none with one settled).
  bool understood = false;
  Progress progress;
  StudyStatus status;
  std::string_view status_text;  // within the reply read, which must outlive it
};

ProgressReading ReadProgressReply(std::string_view reply);

// The progress in words, ending with its status in words.
std::string DescribeProgress(const ProgressReading& reading);

// An "info" reply's text, read; false for any text the study does not send.
bool ReadInfoReply(std::string_view reply, ServerInfo& info);

// Who serves, in words, e.g. "Corvane Link 0.4.0 in corvane-host.exe (process 4242), on 1 chart;
// additions beyond the basic protocol: progress, progress MS, info".
std::string DescribeInfo(const ServerInfo& info);

// A reply as one JSON object: the request, the raw reply, whether it was "ok", and for "status",
// "progress" and "info" what they say (null members for a text this client does not know).
JsonObject ReplyJson(std::string_view request, std::string_view reply);
