#include "host_program/port_check.h"

#include <chrono>

#include "line_client/line_client.h"
#include "protocol/command_table.h"
#include "protocol/info_text.h"
#include "protocol/wire_words.h"

namespace {

// Long enough for a study under Wine on a busy machine; a study that serves another client
// answers nothing until that client leaves.
constexpr auto kAnswerWait = std::chrono::seconds(2);

// A peer's text, safe to print: no byte of it can move the cursor.
std::string Shown(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

std::string DescribeStudy(const ServerInfo& info) {
  return "the Corvane Link study " + Shown(info.version) + " in " + Shown(info.process) + " (process " +
         std::to_string(info.pid) + "), on " + std::to_string(info.charts) + (info.charts == 1 ? " chart" : " charts");
}

}  // namespace

PortAnswer AskWhoServes(std::int32_t port) {
  const LineClient::Clock::time_point deadline = LineClient::Clock::now() + kAnswerWait;
  LineClient client(port, deadline, LineClient::Connect::kOnce);
  if (!client.connected()) {
    if (LineClient::Clock::now() < deadline) return {};  // refused: nothing listens there
    return {true, "something that takes no connection within 2 s"};
  }
  std::string reply;
  client.Send(std::string(kInfoWord) + "\n");
  if (client.Receive(deadline, reply) != LineOutcome::kLine) {
    client.Abort();  // our line must not reach that study once we have gone
    return {true, "something that answers nothing within 2 s (a study serving another client, or another program)"};
  }
  ServerInfo info;
  if (reply.starts_with(kOkTextPrefix) && ReadInfo(std::string_view(reply).substr(kOkTextPrefix.size()), info)) {
    return {true, DescribeStudy(info)};
  }
  if (reply == std::string(kUnknownCommandPrefix) + std::string(kInfoWord)) {
    client.Send(std::string(kHelloWord) + "\n");
    if (client.Receive(deadline, reply) == LineOutcome::kLine && reply == kHelloReply) {
      return {true, "a Corvane Link study older than " + std::string(RowOf(Command::kInfo).added_in) +
                        ", which has no info (its hello: " + reply + ")"};
    }
  }
  return {true, "something that is not the study"};
}
