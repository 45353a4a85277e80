#pragma once

// The clients' scripts that both models of the server's sockets run: each departure and
// interleaving, each followed by a last client that must be served.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/line_bounds.h"
#include "server/server_control.h"
#include "shared/shared_state.h"
#include "support/shared_state_reset.h"

namespace model_scripts {

// As the study does when a move ends: the progress first, then the signal if anyone waits (true
// returned). False when no goto is stored yet: no move to end.
inline bool SettleLatestGoto(bool& settle_raised) {
  {
    const std::lock_guard<SystemLock> lock(shared_state.state_lock);
    if (shared_state.progress.queued == 0) return false;
    shared_state.progress.settled = shared_state.progress.queued;
    shared_state.progress.outcome = MoveOutcome::kArrived;
  }
  if (shared_state.move_wait_held.load()) settle_raised = true;
  return true;
}

// What a client sent that the server has not yet received. Taking from the front costs what is
// taken, so that a megabyte goes through in chunks in linear time.
class Unreceived {
 public:
  void Append(std::string_view bytes) { bytes_.append(bytes); }
  // Moves up to `capacity` bytes from the front into `into`; how many.
  std::size_t Take(char* into, std::size_t capacity) {
    const std::size_t n = std::min(size(), capacity);
    std::copy_n(bytes_.data() + taken_, n, into);
    taken_ += n;
    if (taken_ == bytes_.size()) Clear();
    return n;
  }
  void Clear() {
    bytes_.clear();
    taken_ = 0;
  }
  bool empty() const { return size() == 0; }
  std::size_t size() const { return bytes_.size() - taken_; }

 private:
  std::string bytes_;
  std::size_t taken_ = 0;  // bytes_[0, taken_) have been received
};

// What a client does, in script order; `text` is what it sends. kSettle ends the latest goto's
// move; kStop is the study's stop, which clears `running` and raises the stop signal.
enum class Act { kConnect, kSend, kRead, kHalfClose, kClose, kReset, kSettle, kStop };

// A model's wait that no client can end and that is longer than this is a fault: the server
// waits out what should have ended it.
inline constexpr int kLongestWaitOutMs = 100;

struct Step {
  Act act;
  int client = 0;
  std::string text;
  std::size_t lines = 0;  // kRead: the client reads until it has had this many reply lines
};

inline Step Connect() { return {Act::kConnect, 0, "", 0}; }
inline Step Send(int client, std::string text) { return {Act::kSend, client, std::move(text), 0}; }
inline Step Read(int client, std::size_t lines) { return {Act::kRead, client, "", lines}; }
inline Step HalfClose(int client) { return {Act::kHalfClose, client, "", 0}; }
inline Step Close(int client) { return {Act::kClose, client, "", 0}; }
inline Step Reset(int client) { return {Act::kReset, client, "", 0}; }
inline Step Settle() { return {Act::kSettle, 0, "", 0}; }
inline Step Stop() { return {Act::kStop, 0, "", 0}; }

inline std::string Line(std::size_t length, char fill) { return std::string(length, fill); }

// Lines of `length` bytes (an error reply apiece), more of them than the line bound keeps: the
// bytes behind a held reply that the server stops reading at the bound.
inline std::string PastTheBound(std::size_t length) {
  const std::string line = Line(length, 'x') + "\n";
  std::string lines;
  while (lines.size() <= kMaxRequestLineBytes + 64 * 1024) lines += line;
  return lines;
}

// How the server ends client 0's connection.
enum class Ending { kAny, kClosed, kReset };

// What a client had of the server.
struct Served {
  std::string read;
  bool reset = false;  // the server reset the connection
};

struct Scenario {
  const char* name;
  std::vector<Step> script;
  // Client 0's replies, as line prefixes, when it can still read to the end; empty to skip.
  std::vector<std::string> replies{};
  // The gotos the server must have stored in the end; -1 to skip.
  int gotos = -1;
  // The script ends with the study's stop: no last client follows it.
  bool stops = false;
  Ending ending = Ending::kAny;
  // How many seeds it runs under: 200, or fewer for a scenario that moves a megabyte each run.
  unsigned seeds = 200;
};

// 30 seeds hold every combination of the readiness model's choices, and of the completion
// model's eagerness, lateness and kind of reset.
inline constexpr unsigned kMegabyteSeeds = 30;

// Every scenario that does not stop ends with a last client that asks "ping" and reads: it must be answered.
inline std::vector<Step> WithLastClient(std::vector<Step> script, int last) {
  script.push_back(Connect());
  script.push_back(Send(last, "ping\n"));
  script.push_back(Read(last, 1));
  script.push_back(Close(last));
  return script;
}

inline std::vector<Scenario> Scenarios() {
  const std::string long_word = Line(9000, 'x');
  // Longer than the model's send room, so that a client which reads two replies has the third
  // still coming.
  const std::string past_the_bound = PastTheBound(1500);
  const std::string held_goto = "goto 2024-01-05T10:30:00\nprogress 60000\n";
  std::vector<Step> long_lines{Connect()};
  for (int i = 0; i < 6; ++i) {
    long_lines.push_back(Send(0, long_word));
    long_lines.push_back(Send(0, "\n"));
  }
  long_lines.push_back(Send(0, "ping\n"));
  long_lines.push_back(Read(0, 7));
  long_lines.push_back(Close(0));
  std::vector<std::string> long_replies(6, "err unknown command: x");
  long_replies.push_back("ok pong");

  return {
      {"partial line then reset", {Connect(), Send(0, "sta"), Reset(0)}, {}},
      {"lone carriage return then reset", {Connect(), Send(0, "\r"), Reset(0)}, {}},
      {"line then half-close",
       {Connect(), Send(0, "ping\nhello\n"), HalfClose(0), Read(0, 2)},
       {"ok pong", "ok name="}},
      {"line then close", {Connect(), Send(0, "ping\n"), Close(0)}, {}},
      {"line then close while queued",
       {Connect(), Connect(), Send(1, "goto 2024-01-05T10:30:00\n"), Close(1), Send(0, "ping\n"), Read(0, 1), Close(0)},
       {}},
      {"reset", {Connect(), Reset(0)}, {}},
      {"an HTTP line after a ping", {Connect(), Send(0, "ping\nGET / HTTP/1.1\nping\n"), Read(0, 1)}, {"ok pong"}},
      {"a goto, then a reset while queued",
       {Connect(), Connect(), Send(1, "goto 2024-01-05T10:30:00\n"), Reset(1), Send(0, "ping\n"), Read(0, 1), Close(0)},
       {"ok pong"},
       0},
      {"a goto, then a reset while served", {Connect(), Send(0, "goto 2024-01-05T10:30:00\nping\n"), Reset(0)}, {}, -1},
      {"data arriving while a send waits",
       {Connect(), Send(0, long_word + "\n"), Send(0, "ping\n"), Read(0, 2), Close(0)},
       {"err unknown command: x", "ok pong"}},
      {"close while a send waits", {Connect(), Send(0, long_word + "\n"), Close(0)}, {}},
      {"reset while a send waits", {Connect(), Send(0, long_word + "\nping\n"), Reset(0)}, {}},
      {"long lines, read only at the end", long_lines, long_replies},
      {"a held progress, lines behind it, the move ends",
       {Connect(), Send(0, "goto 2024-01-05T10:30:00\nprogress 60000\n"), Send(0, "ping\n"), Settle(), Read(0, 3),
        Close(0)},
       {"ok", "ok queued=1 settled=1 outcome=arrived", "ok pong"}},
      {"a held progress that times out",
       {Connect(), Send(0, "goto 2024-01-05T10:30:00\nprogress 5\nping\n"), Read(0, 3), Close(0)},
       {"ok", "ok queued=1 settled=0 outcome=none", "ok pong"}},
      {"a half-closed client gets its held progress",
       {Connect(), Send(0, "goto 2024-01-05T10:30:00\nprogress 60000\nping\n"), HalfClose(0), Settle(), Read(0, 3)},
       {"ok", "ok queued=1 settled=1 outcome=arrived", "ok pong"}},
      {"a client that hangs up on its held progress",
       {Connect(), Send(0, "goto 2024-01-05T10:30:00\nprogress 60000\n"), Close(0), Settle()},
       {}},
      {"a client that resets during its held progress",
       {Connect(), Send(0, "goto 2024-01-05T10:30:00\nprogress 60000\nping"), Reset(0)},
       {}},
      // The last client comes while the reply is held: the held wait gives way to it.
      {"a client that hangs up on its held progress, and a next one comes",
       {Connect(), Send(0, "goto 2024-01-05T10:30:00\nprogress 60000\nping\nprogress 60000\n"), Close(0)},
       {},
       1},
      {"a half-closed client's held progress, answered at once when a next client comes",
       {Connect(), Send(0, "goto 2024-01-05T10:30:00\nprogress 60000\nping\n"), HalfClose(0), Connect(), Read(0, 3),
        Send(1, "ping\n"), Read(1, 1), Close(1)},
       {"ok", "ok queued=1 settled=0 outcome=none", "ok pong"},
       1,
       false,
       Ending::kClosed},
      // Past the bound the server reads no more of a client that holds a reply, so its end
      // shows only behind what it sent: a next client has that read and dropped, and the lines
      // it held go unanswered.
      {.name = "a half-closed client past the bound behind its held progress, and a next one comes",
       .script = {Connect(), Send(0, held_goto), Send(0, past_the_bound), HalfClose(0)},
       .gotos = 1,
       .ending = Ending::kReset,
       .seeds = kMegabyteSeeds},
      {.name = "a client that hangs up past the bound behind its held progress, and a next one comes",
       .script = {Connect(), Send(0, held_goto), Send(0, past_the_bound), Close(0)},
       .gotos = 1,
       .ending = Ending::kReset,
       .seeds = kMegabyteSeeds},
      {.name = "a client that resets past the bound behind its held progress, and a next one comes",
       .script = {Connect(), Send(0, held_goto), Send(0, past_the_bound), Reset(0)},
       .seeds = kMegabyteSeeds},
      // A client that has not ended keeps its wait whoever comes, however much it sent.
      {.name = "a live client past the bound keeps its held progress while a next one waits",
       .script = {Connect(), Send(0, held_goto), Send(0, past_the_bound), Connect(), Settle(), Read(0, 2), Close(0),
                  Send(1, "ping\n"), Read(1, 1), Close(1)},
       .replies = {"ok", "ok queued=1 settled=1 outcome=arrived"},
       .gotos = 1,
       .seeds = kMegabyteSeeds},
      {"a half-closed client alone waits its held progress out",
       {Connect(), Send(0, "goto 2024-01-05T10:30:00\nprogress 5\nping\n"), HalfClose(0), Read(0, 3)},
       {"ok", "ok queued=1 settled=0 outcome=none", "ok pong"}},
      {"a stop with a client queued",
       {Connect(), Send(0, "ping\n"), Read(0, 1), Connect(), Stop()},
       {"ok pong"},
       -1,
       true},
      {"a stop as a next client comes to a gone client's held progress",
       {Connect(), Send(0, "goto 2024-01-05T10:30:00\nprogress 60000\n"), Close(0), Connect(), Stop()},
       {},
       -1,
       true},
      {"a stop as a next client comes to the listener",
       {Connect(), Send(0, "ping\n"), Read(0, 1), Close(0), Connect(), Send(1, "ping\n"), Stop()},
       {"ok pong"},
       -1,
       true},
  };
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// Serves every scenario under its seeds: `serve(script, seed)` runs the server's loops over a
// model that plays the script, checks what is its own, and returns what each client had of the
// server, in the order they connected. Stops a scenario at its first failing seed.
template <typename Serve>
void ServeEveryScenario(const std::vector<Scenario>& scenarios, Serve serve) {
  for (const Scenario& scenario : scenarios) {
    const int last = static_cast<int>(std::count_if(scenario.script.begin(), scenario.script.end(),
                                                    [](const Step& s) { return s.act == Act::kConnect; }));
    for (unsigned seed = 0; seed < scenario.seeds; ++seed) {
      SCOPED_TRACE(::testing::Message() << scenario.name << ", seed " << seed);
      ResetSharedState();
      server_control.running.store(true);
      const std::vector<Served> served =
          serve(scenario.stops ? scenario.script : WithLastClient(scenario.script, last), seed);
      if (!scenario.stops) {
        ASSERT_EQ(served.size(), static_cast<std::size_t>(last + 1));
        EXPECT_EQ(served.back().read, "ok pong\n") << "the next client was not served";
      }
      if (scenario.ending != Ending::kAny) {
        EXPECT_EQ(served.front().reset, scenario.ending == Ending::kReset) << "client 0's connection ended otherwise";
      }
      if (!scenario.replies.empty()) {
        const std::vector<std::string> got = Lines(served.front().read);
        ASSERT_EQ(got.size(), scenario.replies.size()) << served.front().read.substr(0, 200);
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i].starts_with(scenario.replies[i])) << got[i];
      }
      if (scenario.gotos >= 0) {
        EXPECT_EQ(shared_state.progress.queued, static_cast<std::uint64_t>(scenario.gotos));
      }
      if (::testing::Test::HasFailure()) break;
    }
  }
  server_control.running.store(false);
  ResetSharedState();
}

template <typename Serve>
void ServeEveryScenario(Serve serve) {
  ServeEveryScenario(Scenarios(), serve);
}

}  // namespace model_scripts
