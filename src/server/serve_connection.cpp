#include "server/serve_connection.h"

#include <chrono>
#include <optional>
#include <string>

#include "platform/monotonic_clock.h"
#include "server/answer_lines.h"
#include "server/server_control.h"

namespace {

using Clock = MonotonicClock;

constexpr int kReceiveChunkBytes = 4096;
// A connection's first lines are answered once a receive would block, or once this much waits
// unanswered: enough for any request a client gave up on while it waited in the backlog, little
// enough that a flood's replies stay small.
constexpr std::size_t kAnswerBatchBytes = 16 * 1024;
// How long to let a shortage of descriptors or buffers pass before accepting again.
constexpr int kAcceptBackOffMilliseconds = 50;

bool Running() { return server_control.running.load(); }

// A "progress MS" being held, with the time its reply is due at the latest.
struct HeldMoveWait {
  HeldMoveWait(MoveWait held, Clock::time_point reply_due) : wait(held), due(reply_due) {}

  MoveWait wait;
  Clock::time_point due;
  MoveWaitFlag flag;
};

// One client's connection, in three sides, each a state of its own: what may be read, what may
// be sent, and how received lines are answered. Step() is the one table of what comes next; each
// event (a receive, a send, an answer, a wait's wake, the stop) changes the sides in one place.
class Connection {
 public:
  explicit Connection(ConnectionIo& io) : io_(io) {}

  void Serve() {
    Next next = Next::kGoOn;
    while (next == Next::kGoOn) next = Running() ? Step() : Stop();
    // Only a client's own end closes gracefully; every other close is a reset, so that nothing
    // of the server's side lingers on the port.
    if (next == Next::kReset) io_.Abort();
  }

 private:
  enum class Next { kGoOn, kClientEnded, kReset };

  // Bytes may be waiting; a receive said it would block or took all there was, so a wait tells
  // when to go on; or the client has sent its end, and is still answered.
  enum class ReadSide { kOpen, kDrained, kEnded };

  // Replies go as the client takes them; after a send said it would block, a wait tells when.
  enum class SendSide { kOpen, kBlocked };

  enum class Answering {
    kFirstBatch,  // nothing answered yet: lines wait until a receive finds nothing or a batch is full
    kAsTheyCome,  // lines are answered as they arrive
    kHolding,     // a "progress MS" is held (held_); the lines after it wait for its reply
    kClosing,     // a line closed the connection: the replies due leave, then the reset
  };

  // What comes next: the first row that holds.
  Next Step() {
    const bool holding = answering_ == Answering::kHolding;
    // The replies before a held one leave with it, so that a goto and its wait cost the client
    // one wake-up.
    if (!holding && sent_ < replies_.size()) return send_ == SendSide::kOpen ? Send() : WaitFor(kWritable, kNoTimeout);
    if (!holding) ClearSent();
    if (answering_ == Answering::kClosing) return Next::kReset;
    if (holding && next_client_ && read_ == ReadSide::kEnded) return GiveWay();
    if (holding && HeldReplyDue()) return EndWait();
    if (unanswered_ && !holding && (answering_ == Answering::kAsTheyCome || BatchFull())) return Answer();
    // Once bytes were dropped, the line they began can no longer be told from the next: the
    // replies to the lines kept leave, then the reset.
    if (dropped_ && !holding) return Next::kReset;
    if (read_ == ReadSide::kOpen && MayReceive()) return Receive();
    if (unanswered_ && !holding) return Answer();
    if (read_ == ReadSide::kEnded && !holding) return Next::kClientEnded;
    return WaitForEvents();
  }

  bool HeldReplyDue() const { return MoveWaitOver(held_->wait) || Clock::now() >= held_->due; }
  bool BatchFull() const { return framer_.buffered() >= kAnswerBatchBytes; }
  // Received bytes are kept unanswered up to just past the line bound, also while a reply is
  // held: a line of exactly the bound still gets its line end read, and one past it is closed.
  // None are kept after some were dropped.
  bool MayBuffer() const { return !dropped_ && framer_.buffered() <= kMaxRequestLineBytes; }
  // A client past the bound behind its held reply may have ended its side behind what it sent,
  // where only reading shows the end. While a next client waits, the bytes past the bound are
  // read and dropped to find it; alone, the client keeps them, unread, until its reply.
  bool Dropping() const { return answering_ == Answering::kHolding && next_client_ && !MayBuffer(); }
  bool MayReceive() const { return MayBuffer() || Dropping(); }

  void ClearSent() {
    replies_.clear();
    sent_ = 0;
  }

  Next Send() { return SendDue() ? Next::kGoOn : Next::kReset; }

  // One send of the replies due; false once the client has gone: it is not answered further.
  bool SendDue() {
    const int sent = io_.Send(replies_.data() + sent_, static_cast<int>(replies_.size() - sent_));
    if (sent == kWouldBlock) {
      send_ = SendSide::kBlocked;
    } else if (sent < 0) {
      return false;
    } else {
      sent_ += static_cast<std::size_t>(sent);
    }
    return true;
  }

  // The first lines are answered once a receive would block (or a batch is full): a client that
  // reset its connection while it waited in the backlog has nothing it sent acted on, since the
  // reset behind its bytes shows only to a receive that asks for more. Later lines are answered as
  // they come, and a receive short of its chunk, which took all there was, stands for the one
  // that would find nothing: the wait tells of more, one call less a request.
  Next Receive() {
    const int received = io_.Receive(chunk_, kReceiveChunkBytes);
    if (received == kWouldBlock) {
      read_ = ReadSide::kDrained;
    } else if (received < 0) {
      return Next::kReset;
    } else if (received == 0) {
      read_ = ReadSide::kEnded;  // a client that only half-closed still gets every reply
    } else {
      if (MayBuffer()) {
        framer_.Append(std::string_view(chunk_, static_cast<std::size_t>(received)));
        unanswered_ = true;
      } else {
        dropped_ = true;
      }
      if (received < kReceiveChunkBytes && answering_ != Answering::kFirstBatch) read_ = ReadSide::kDrained;
    }
    return Next::kGoOn;
  }

  Next Answer() {
    unanswered_ = false;
    answering_ = Answering::kAsTheyCome;
    MoveWait wait;
    switch (AnswerLines(framer_, replies_, wait)) {
      case ConnectionVerdict::kServeOn: break;
      case ConnectionVerdict::kHoldProgress:
        held_.emplace(wait, Clock::now() + std::chrono::milliseconds(wait.milliseconds));
        answering_ = Answering::kHolding;
        break;
      case ConnectionVerdict::kFull:
        unanswered_ = true;  // the rest once these replies have left
        break;
      case ConnectionVerdict::kClose: answering_ = Answering::kClosing; break;
    }
    return Next::kGoOn;
  }

  // The held reply, then the lines behind it.
  Next EndWait() {
    ReleaseHeld();
    return Answer();
  }

  void ReleaseHeld() {
    held_.reset();
    answering_ = Answering::kAsTheyCome;
    AnswerMoveWait(replies_);
  }

  // At a stop the lines already received are answered, a held one at once, as far as the
  // client takes their replies without waiting; the reset follows.
  Next Stop() {
    AnswerAllNow();
    return Next::kReset;
  }

  // A client that has ended its side keeps the server for its held reply only while no one else
  // waits: once a next client comes, it is answered at once as at a stop, and its connection
  // ends as its own end does, unless some of its lines went unanswered: then it is reset.
  Next GiveWay() { return AnswerAllNow() && !dropped_ ? Next::kClientEnded : Next::kReset; }

  // Answers every line received, a held one and any behind it with the progress as it stands,
  // and sends the replies as far as the client takes them without waiting, a reply bound's worth
  // at a time. True once every line kept has been answered and every reply has left; false when
  // a send would wait, and at a line that closes the connection: nothing after it is answered.
  bool AnswerAllNow() {
    if (answering_ == Answering::kHolding) ReleaseHeld();
    MoveWait wait;
    while (answering_ != Answering::kClosing) {
      switch (AnswerLines(framer_, replies_, wait)) {
        case ConnectionVerdict::kHoldProgress: AnswerMoveWait(replies_); break;
        case ConnectionVerdict::kClose: answering_ = Answering::kClosing; break;
        case ConnectionVerdict::kServeOn: return SendWithoutWaiting();
        case ConnectionVerdict::kFull:
          if (!SendWithoutWaiting()) return false;
          ClearSent();
          break;
      }
    }
    SendWithoutWaiting();
    return false;
  }

  // True once every reply has left.
  bool SendWithoutWaiting() {
    while (send_ == SendSide::kOpen && sent_ < replies_.size()) {
      const std::size_t before = sent_;
      if (!SendDue() || sent_ == before) break;
    }
    return sent_ == replies_.size();
  }

  Next WaitForEvents() {
    WakeEvents interest = 0;
    if (read_ == ReadSide::kDrained && MayReceive()) interest |= kReadable;
    if (answering_ != Answering::kHolding) return WaitFor(interest, kNoTimeout);
    interest |= kSettled;
    // A next client ends the hold of a client that has ended its side, and has the bytes past
    // the bound read to find an end behind them.
    if (!next_client_ && (read_ == ReadSide::kEnded || !MayBuffer())) interest |= kAcceptable;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(held_->due - Clock::now());
    return WaitFor(interest, static_cast<int>(left.count() > 0 ? left.count() : 0));
  }

  // A wait's wake, whatever it waited for: every event it brings is kept.
  Next WaitFor(WakeEvents interest, int timeout_ms) {
    const WakeEvents seen = io_.Wait(interest, timeout_ms);
    if ((seen & kStopped) != 0) return Stop();
    if ((seen & kWaitFailed) != 0) return Next::kReset;
    // After a close a receive tells a reset (it fails) from the end (0), a send likewise.
    if ((seen & kClosed) != 0) read_ = ReadSide::kOpen;
    if ((seen & kReadable) != 0 && read_ == ReadSide::kDrained) read_ = ReadSide::kOpen;
    if ((seen & (kWritable | kClosed)) != 0) send_ = SendSide::kOpen;
    if ((seen & kAcceptable) != 0) next_client_ = true;
    return Next::kGoOn;
  }

  ConnectionIo& io_;
  LineFramer framer_;
  std::string replies_;  // due to the client, from replies_[sent_] on
  std::size_t sent_ = 0;
  ReadSide read_ = ReadSide::kOpen;
  SendSide send_ = SendSide::kOpen;
  Answering answering_ = Answering::kFirstBatch;
  bool unanswered_ = false;           // the framer may hold lines received since the last answer
  std::optional<HeldMoveWait> held_;  // while kHolding
  bool next_client_ = false;          // one came to the listener while a reply was held
  bool dropped_ = false;              // bytes past the bound were read and not kept
  char chunk_[kReceiveChunkBytes];
};

}  // namespace

void ServeConnection(ConnectionIo& connection) { Connection(connection).Serve(); }

void ServeClients(ListenerIo& listener, const KeepAlive& keep_alive) {
  while (Running()) {
    std::unique_ptr<ConnectionIo> connection;
    AcceptOutcome outcome;
    try {
      outcome = listener.Accept(connection);
      if (outcome == AcceptOutcome::kAccepted) {
        // A client not served is reset, as at every close of the server's own.
        if (connection->SetUp(keep_alive)) {
          ServeConnection(*connection);
        } else {
          connection->Abort();
        }
      }
    } catch (...) {
      // Out of memory for this client: drop it, with a reset as for any close of the server's
      // own, and serve the next.
      if (connection) connection->Abort();
      outcome = AcceptOutcome::kAccepted;
    }
    WakeEvents seen = 0;
    switch (outcome) {
      case AcceptOutcome::kAccepted:
      case AcceptOutcome::kTryAgain: continue;
      case AcceptOutcome::kNoneWaiting: seen = listener.Wait(kAcceptable, kNoTimeout); break;
      case AcceptOutcome::kTryAgainLater: seen = listener.Wait(0, kAcceptBackOffMilliseconds); break;
      case AcceptOutcome::kFailed: return;
    }
    if ((seen & (kStopped | kWaitFailed)) != 0) return;
  }
}
