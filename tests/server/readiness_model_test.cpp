// The server's loops against a model of readiness stricter than poll, which they wait on under
// POSIX: each event is announced once until its re-enabling call (readable by a receive,
// writable by a send that would block, acceptable by an accept), a close is announced once for
// good and never as readable, data and a close may come in one wake, only what a wait asks for
// wakes it, and what happened before an accept is not announced at all. Clients act at points of the server's calls
// chosen by a seed; each departure and interleaving runs over many seeds. The model also says when a next client is
// accepted while a connection is still open, and when a connection is served before it was set up.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/server_io.h"
#include "server/serve_connection.h"
#include "server/server_control.h"
#include "shared/shared_state.h"
#include "support/model_scripts.h"
#include "support/study_fixture.h"

namespace {

using namespace model_scripts;

// Room in the server's send buffer: small, so that long replies wait for the client to read.
constexpr std::size_t kSendRoom = 1500;

struct ModelSocket {
  Unreceived inbound;        // sent by the client, not yet received by the server
  std::string outbound;      // sent by the server, not yet read by the client
  std::string delivered;     // read by the client
  bool fin = false;          // the client will send no more
  bool reset = false;        // the connection is reset: nothing more moves
  bool client_reads = true;  // false once the client has closed or reset
  bool accepted = false;
  bool read_enabled = true;
  bool write_enabled = false;  // set by a send that would block
  bool close_recorded = false;
  bool aborted = false;   // the server made its close a reset
  WakeEvents record = 0;  // announced and not yet told to a wait
};

class World {
 public:
  // With `eagerness` 0 clients act only while the server waits; up to 1, before any of its calls.
  World(std::vector<Step> script, unsigned seed, double eagerness, bool close_waits_for_data, bool reset_keeps_data)
      : script_(std::move(script)),
        random_(seed),
        eager_(eagerness),
        close_waits_for_data_(close_waits_for_data),
        reset_keeps_data_(reset_keeps_data) {}

  void MaybeAct() {
    if (eager_(random_)) ActNext();
  }

  bool ActNext() {
    if (next_ >= script_.size()) return false;
    const Step& step = script_[next_++];
    if (step.act == Act::kConnect) {
      sockets_.push_back(std::make_unique<ModelSocket>());
      backlog_.push_back(sockets_.back().get());
      if (accept_enabled_) {
        accept_recorded_ = true;
        accept_enabled_ = false;
      }
      return true;
    }
    if (step.act == Act::kSettle) {
      if (SettleLatestGoto(settle_raised_)) return true;
      --next_;  // no goto stored yet: no move to end
      return false;
    }
    if (step.act == Act::kStop) {
      server_control.running.store(false);
      stopped = true;
      return true;
    }
    ModelSocket& s = *sockets_.at(static_cast<std::size_t>(step.client));
    switch (step.act) {
      case Act::kSend:
        if (s.reset || s.fin) break;
        s.inbound.Append(step.text);
        if (s.read_enabled) Record(s, kReadable);
        break;
      case Act::kRead: {
        const bool moved = Deliver(s);
        if (!s.reset && LineCount(s.delivered) < step.lines) {
          --next_;  // the client still waits for replies
          return moved;
        }
        break;
      }
      case Act::kHalfClose:
        s.fin = true;
        if (!close_waits_for_data_ || s.inbound.empty()) RecordClose(s);
        break;
      case Act::kClose:
        // Replies left unread make the client's close a reset, as TCP does.
        if (!s.outbound.empty()) return ActReset(s);
        s.fin = true;
        s.client_reads = false;
        if (!close_waits_for_data_ || s.inbound.empty()) RecordClose(s);
        break;
      case Act::kReset: return ActReset(s);
      default: break;
    }
    return true;
  }

  bool done() const { return next_ >= script_.size(); }

  // Where data came before the reset, a receive may still hand it out before it fails.
  bool ActReset(ModelSocket& s) {
    s.reset = true;
    s.client_reads = false;
    if (!reset_keeps_data_) s.inbound.Clear();
    s.outbound.clear();
    RecordClose(s);
    return true;
  }

  // The server waits with nothing left to do for it: nothing unread, no end unseen.
  static bool Idle(const ModelSocket& s) { return s.inbound.empty() && !s.fin && !s.reset; }

  // What happened before an accept is not recorded on the accepted socket. An accept takes what
  // was announced: a client still queued is announced again, as poll would, and none is not.
  ModelSocket* Accept() {
    ModelSocket* s = nullptr;
    if (!backlog_.empty()) {
      s = backlog_.front();
      backlog_.pop_front();
      s->accepted = true;
      s->record = 0;
      s->read_enabled = false;
      s->close_recorded = s->close_recorded || s->fin || s->reset;
    }
    accept_recorded_ = !backlog_.empty();
    accept_enabled_ = backlog_.empty();
    return s;
  }

  bool TakeAcceptRecord() {
    const bool recorded = accept_recorded_;
    accept_recorded_ = false;
    return recorded;
  }

  bool TakeSettleSignal() {
    const bool raised = settle_raised_;
    settle_raised_ = false;
    return raised;
  }

  void Record(ModelSocket& s, unsigned event) {
    if (event == kReadable) s.read_enabled = false;
    if (event == kWritable) s.write_enabled = false;
    if (s.accepted) s.record |= event;
  }

  void RecordClose(ModelSocket& s) {
    if (s.close_recorded) return;
    s.close_recorded = true;
    if (s.accepted) s.record |= kClosed;
  }

  bool close_waits_for_data() const { return close_waits_for_data_; }
  const std::vector<std::unique_ptr<ModelSocket>>& sockets() const { return sockets_; }

  int waits = 0;
  bool hung = false;       // the server waited for an event that no client would ever cause
  bool lingering = false;  // the server closed gracefully a connection whose client had not ended
  bool stopped = false;    // the study's stop is raised
  int open = 0;            // connections the server holds
  bool early = false;      // a client was accepted while another's connection was open
  bool unready = false;    // a connection was served before it was set up
  int cannot_set_up = -1;  // the connection (by the order they connect) whose set-up fails
  int set_ups = 0;         // set-ups asked for

 private:
  static std::size_t LineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  // True when it moved any byte.
  bool Deliver(ModelSocket& s) {
    if (s.outbound.empty()) return false;
    s.delivered += s.outbound;
    s.outbound.clear();
    if (s.write_enabled) Record(s, kWritable);
    return true;
  }

  std::vector<Step> script_;
  std::size_t next_ = 0;
  std::mt19937 random_;
  std::bernoulli_distribution eager_;
  bool close_waits_for_data_;
  bool reset_keeps_data_;
  std::vector<std::unique_ptr<ModelSocket>> sockets_;
  std::deque<ModelSocket*> backlog_;
  bool accept_enabled_ = true;
  bool accept_recorded_ = false;
  bool settle_raised_ = false;
};

class ModelConnection : public ConnectionIo {
 public:
  ModelConnection(World& world, ModelSocket& socket) : world_(world), s_(socket) { ++world_.open; }
  // Only a client's own end may be closed gracefully: any other close leaves the server's side
  // of the connection lingering on the port.
  ~ModelConnection() override {
    if (!s_.aborted && !s_.fin && !s_.reset) world_.lingering = true;
    --world_.open;
  }

  bool SetUp(const KeepAlive&) override {
    if (set_up_) world_.unready = true;  // asked twice
    set_up_ = true;
    return world_.set_ups++ != world_.cannot_set_up;
  }

  int Receive(char* buffer, int capacity) override {
    CheckSetUp();
    world_.MaybeAct();
    s_.read_enabled = true;
    if (!s_.inbound.empty()) {
      const std::size_t n = s_.inbound.Take(buffer, static_cast<std::size_t>(capacity));
      if (!s_.inbound.empty()) {
        world_.Record(s_, kReadable);
      } else if (s_.fin && world_.close_waits_for_data()) {
        world_.RecordClose(s_);
      }
      return static_cast<int>(n);
    }
    if (s_.reset) return -1;
    if (s_.fin) return 0;
    return kWouldBlock;
  }

  int Send(const char* bytes, int length) override {
    CheckSetUp();
    world_.MaybeAct();
    if (s_.reset) return -1;
    const std::size_t room = kSendRoom - std::min(kSendRoom, s_.outbound.size());
    if (room == 0) {
      s_.write_enabled = true;
      return kWouldBlock;
    }
    const std::size_t n = std::min(room, static_cast<std::size_t>(length));
    if (!s_.client_reads) {
      s_.reset = true;  // the client's side answers data after its close with a reset
    } else {
      s_.outbound.append(bytes, n);
    }
    return static_cast<int>(n);
  }

  WakeEvents Wait(WakeEvents interest, int timeout_ms) override {
    CheckSetUp();
    ++world_.waits;
    // A close shows with either socket event asked for; nothing of the socket without one.
    const WakeEvents socket_interest = interest & (kReadable | kWritable);
    const WakeEvents watched = socket_interest != 0 ? socket_interest | kClosed : 0;
    for (;;) {
      if (world_.stopped) return kStopped;
      if ((s_.record & watched) != 0) {
        const WakeEvents recorded = s_.record & watched;
        s_.record &= ~watched;
        return recorded | ((recorded & kClosed) != 0 ? kReadable : 0u);
      }
      if ((interest & kSettled) != 0 && world_.TakeSettleSignal()) return kSettled;
      if ((interest & kAcceptable) != 0 && world_.TakeAcceptRecord()) return kAcceptable;
      if (world_.ActNext()) continue;
      if (timeout_ms != kNoTimeout && timeout_ms <= kLongestWaitOutMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return 0;
      }
      // No client can act again: the server must have had nothing left to do.
      if (!world_.done() || !World::Idle(s_)) world_.hung = true;
      return kStopped;
    }
  }

  void Abort() override { s_.aborted = true; }

 private:
  void CheckSetUp() {
    if (!set_up_) world_.unready = true;
  }

  bool set_up_ = false;
  World& world_;
  ModelSocket& s_;
};

class ModelListener : public ListenerIo {
 public:
  explicit ModelListener(World& world) : world_(world) {}

  AcceptOutcome Accept(std::unique_ptr<ConnectionIo>& connection) override {
    world_.MaybeAct();
    if (world_.open != 0) world_.early = true;
    ModelSocket* s = world_.Accept();
    if (s == nullptr) return AcceptOutcome::kNoneWaiting;
    connection = std::make_unique<ModelConnection>(world_, *s);
    return AcceptOutcome::kAccepted;
  }

  WakeEvents Wait(WakeEvents, int) override {
    for (;;) {
      if (world_.stopped) return kStopped;
      if (world_.TakeAcceptRecord()) return kAcceptable;
      if (world_.ActNext()) continue;
      if (!world_.done()) world_.hung = true;  // a client still waits to be accepted
      return kStopped;
    }
  }

  void Close() override {}

 private:
  World& world_;
};

// Serves a script over the model and checks what is the model's own; what each client read.
std::vector<Served> ServeModel(std::vector<Step> script, unsigned seed, int cannot_set_up = -1) {
  World world(std::move(script), seed, (seed % 5) * 0.2, seed % 2 == 1, seed % 3 == 0);
  world.cannot_set_up = cannot_set_up;
  ModelListener listener(world);
  ServeClients(listener, KeepAlive{4, 1, 5});
  EXPECT_FALSE(world.hung) << "the server waited for an event that would never come";
  EXPECT_FALSE(world.lingering) << "a close of the server's own was not a reset";
  EXPECT_FALSE(world.early) << "a next client was accepted before the connection before it had ended";
  EXPECT_FALSE(world.unready) << "a connection was served before it was set up, or set up twice";
  EXPECT_TRUE(world.done());
  std::vector<Served> served;
  for (const auto& socket : world.sockets()) served.push_back({socket->delivered, socket->aborted});
  return served;
}

TEST(ReadinessModelTest, EveryDepartureAndInterleavingLeavesTheServerServing) {
  ServeEveryScenario([](std::vector<Step> script, unsigned seed) { return ServeModel(std::move(script), seed); });
}

// A connection that cannot be set up is reset, nothing it sent is acted on, and the next client
// is served.
TEST(ReadinessModelTest, AConnectionThatCannotBeSetUpIsReset) {
  const std::vector<Scenario> scenarios{
      {"a failed set-up", {Connect(), Send(0, "goto 2024-01-05T10:30:00\n")}, {}, 0},
  };
  ServeEveryScenario(scenarios,
                     [](std::vector<Step> script, unsigned seed) { return ServeModel(std::move(script), seed, 0); });
}

}  // namespace
