#include "server/serve_connection.h"

#include <chrono>
#include <optional>
#include <string>

#include "server/answer_chunk.h"
#include "server/server_control.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReceiveChunkBytes = 4096;
// A connection's first lines are answered once a receive would block, or once this much waits
// unanswered: enough for any request a client gave up on while it waited in the backlog, little
// enough that a flood's replies stay small.
constexpr std::size_t kAnswerBatchBytes = 16 * 1024;
// How long to let a shortage of descriptors or buffers pass before accepting again.
constexpr int kAcceptBackOffMilliseconds = 50;
// After a wake for a connection that accept then did not find, how long until it looks again:
// Wine can announce a connection before accept can take it, and not announce it again.
constexpr int kAcceptRecheckMilliseconds = 100;

bool Running() { return server_control.running.load(); }

// A "progress MS" being held, with the time its reply is due at the latest.
struct HeldWait {
  HeldWait(MoveWait held, Clock::time_point reply_due) : wait(held), due(reply_due) {}

  MoveWait wait;
  Clock::time_point due;
  MoveWaiter waiter;
};

class Connection {
 public:
  explicit Connection(ConnectionIo& io) : io_(io) {}

  void Serve() {
    while (Running()) {
      if (!Step()) return;
    }
    io_.Abort();
  }

 private:
  // One move of the connection; false when it is over.
  bool Step() {
    // The replies before a held one leave with it, so that a goto and its wait cost the client
    // one wake-up.
    if (sent_ < replies_.size() && !held_) return SendOrWait();
    if (!held_) {
      replies_.clear();
      sent_ = 0;
    }
    if (closing_) return false;
    if (held_) {
      if (MoveEnded(held_->wait.serial) || Clock::now() >= held_->due) return EndWait();
      if (closed_ || ended_) return false;  // the client hung up on its wait
    }
    if (unanswered_ && !held_ && (answered_once_ || framer_.buffered() >= kAnswerBatchBytes)) return Answer();
    if (may_receive_ && MayBuffer()) return Receive();
    if (unanswered_ && !held_) return Answer();
    if (ended_) return false;
    return WaitForEvents();
  }

  bool SendOrWait() {
    if (!may_send_) return WaitFor(kWritable, kNoTimeout);
    const int sent = io_.Send(replies_.data() + sent_, static_cast<int>(replies_.size() - sent_));
    if (sent == kWouldBlock) {
      may_send_ = false;
    } else if (sent < 0) {
      return false;  // a client that has gone is not answered further
    } else {
      sent_ += static_cast<std::size_t>(sent);
    }
    return true;
  }

  // The first lines are answered once a receive would block (or a batch is full): a client that
  // reset its connection while it waited in the backlog has nothing it sent acted on. Later lines
  // are answered as they come, and the receive that finds nothing follows the send.
  bool Receive() {
    const int received = io_.Receive(chunk_, kReceiveChunkBytes);
    if (received == kWouldBlock) {
      may_receive_ = false;
      // A close once recorded is not recorded again: no wait could tell of it.
      ended_ = closed_;
      return true;
    }
    if (received < 0) return false;
    if (received == 0) {
      may_receive_ = false;
      ended_ = true;  // answered still, for a client that only half-closed
      return true;
    }
    framer_.Append(std::string_view(chunk_, static_cast<std::size_t>(received)));
    unanswered_ = true;
    return true;
  }

  bool Answer() {
    unanswered_ = false;
    answered_once_ = true;
    MoveWait wait;
    switch (AnswerChunk(framer_, {}, replies_, wait)) {
      case ConnectionVerdict::kServeOn:
        break;
      case ConnectionVerdict::kWait:
        held_.emplace(wait, Clock::now() + std::chrono::milliseconds(wait.milliseconds));
        break;
      case ConnectionVerdict::kClose:
        closing_ = true;
        break;
    }
    return true;
  }

  bool EndWait() {
    held_.reset();
    AnswerMoveWait(replies_);
    return Answer();
  }

  // Received bytes are kept unanswered up to just past the line bound, also while a reply is
  // held: a line of exactly the bound still gets its line end read, and one past it is closed.
  bool MayBuffer() const { return framer_.buffered() <= kMaxLineBytes; }

  bool WaitForEvents() {
    WakeEvents interest = 0;
    if (MayBuffer()) interest |= kReadable;
    if (!held_) return WaitFor(interest, kNoTimeout);
    interest |= kSignalled;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(held_->due - Clock::now());
    return WaitFor(interest, static_cast<int>(left.count() > 0 ? left.count() : 0));
  }

  bool WaitFor(WakeEvents interest, int timeout_ms) {
    const WakeEvents seen = io_.Wait(interest, timeout_ms);
    if ((seen & kStopped) != 0) {
      io_.Abort();
      return false;
    }
    if ((seen & kWaitFailed) != 0) return false;
    if ((seen & (kReadable | kClosed)) != 0) may_receive_ = true;
    // After a close a send tells a reset (it fails) from a half-close (the client still reads).
    if ((seen & (kWritable | kClosed)) != 0) may_send_ = true;
    if ((seen & kClosed) != 0) closed_ = true;
    return true;
  }

  ConnectionIo& io_;
  LineFramer framer_;
  std::string replies_;    // due to the client, from replies_[sent_] on
  std::size_t sent_ = 0;
  bool may_receive_ = true;  // no receive has said "would block" since the last readiness
  bool may_send_ = true;     // no send has said "would block" since the last readiness
  bool closed_ = false;      // the peer's close was recorded: it is not recorded again
  bool closing_ = false;     // the connection closes once the replies due have left
  bool ended_ = false;       // a receive has told the end: a FIN, or a close with nothing left
  bool unanswered_ = false;  // the framer holds bytes received since the last answer
  bool answered_once_ = false;
  std::optional<HeldWait> held_;
  char chunk_[kReceiveChunkBytes];
};

}  // namespace

void ServeConnection(ConnectionIo& connection) { Connection(connection).Serve(); }

void ServeClients(ListenerIo& listener) {
  bool woken_for_nothing = false;
  while (Running()) {
    std::unique_ptr<ConnectionIo> connection;
    AcceptOutcome outcome;
    try {
      outcome = listener.Accept(connection);
      if (outcome == AcceptOutcome::kAccepted) ServeConnection(*connection);
    } catch (...) {
      // Out of memory for this client: drop it, serve the next.
      outcome = AcceptOutcome::kAccepted;
    }
    WakeEvents seen = 0;
    switch (outcome) {
      case AcceptOutcome::kAccepted:
      case AcceptOutcome::kTryAgain:
        woken_for_nothing = false;
        continue;
      case AcceptOutcome::kNoneWaiting:
        seen = listener.Wait(kAcceptable, woken_for_nothing ? kAcceptRecheckMilliseconds : kNoTimeout);
        woken_for_nothing = (seen & kAcceptable) != 0;
        break;
      case AcceptOutcome::kTryAgainLater:
        seen = listener.Wait(0, kAcceptBackOffMilliseconds);
        break;
      case AcceptOutcome::kFailed:
        return;
    }
    if ((seen & (kStopped | kWaitFailed)) != 0) return;
  }
}
