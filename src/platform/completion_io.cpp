#include "platform/completion_io.h"

#include <algorithm>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>

namespace {

using Status = OperationResult::Status;

// How long a stop waits for the completion of an operation its close cancelled; one that never
// comes leaves its records behind rather than freed under the system's writes.
constexpr int kCancelledCompletionMilliseconds = 1000;

// A posted send holds at most this much of the replies at a time.
constexpr int kPostedSendBytes = 64 * 1024;
// What a posted receive can bring at once: a request or a few.
constexpr int kPostedReceiveBytes = 4096;

bool Posting(Status status) { return status == Status::kPending || status == Status::kDone; }

// An accept that could not be posted: the listener itself may be broken.
AcceptOutcome PostFailure(Status status) {
  switch (status) {
    case Status::kReset: return AcceptOutcome::kTryAgain;
    case Status::kShortOfResources: return AcceptOutcome::kTryAgainLater;
    default: return AcceptOutcome::kFailed;
  }
}

// A posted accept that failed: the connection it was to take went (Windows reports a client that
// reset in the backlog in more ways than one), the listener did not.
AcceptOutcome CompletionFailure(Status status) {
  return status == Status::kShortOfResources ? AcceptOutcome::kTryAgainLater : AcceptOutcome::kTryAgain;
}

// Cancels what is still posted on the socket and frees the records once each completion has
// been seen (Microsoft documents the cancel before the close). False when they must be left.
bool AllOver(CompletionCalls& calls, SocketHandle socket,
             std::initializer_list<std::pair<PostedOperation*, bool>> operations) {
  bool cancelled = false;
  for (const auto& [operation, posted] : operations) {
    if (!posted) continue;
    if (!std::exchange(cancelled, true)) calls.CancelPosted(socket);
    if (!calls.AwaitCompletion(*operation, kCancelledCompletionMilliseconds)) return false;
  }
  for (const auto& [operation, posted] : operations) calls.FreeOperation(operation);
  return true;
}

}  // namespace

WakeEvents WakeEventsOf(const Woken& woken, const WakeEvents* meaning) {
  switch (woken.kind) {
    case Woken::Kind::kStop: return kStopped;
    case Woken::Kind::kSettle: return kSettled;
    case Woken::Kind::kOperation: return meaning[woken.operation];
    case Woken::Kind::kTimedOut: return 0;
    case Woken::Kind::kFailed: break;
  }
  return kWaitFailed;
}

struct CompletionListener::Posts {
  PostedOperation* accept = nullptr;
  bool posted = false;
  SocketHandle accepting = kInvalidSocket;  // the socket the posted accept fills
  char addresses[kAcceptAddressBytes];
};

CompletionListener::CompletionListener(CompletionCalls& calls, SocketHandle listener, ServerSignals signals,
                                       const KeepAlive& keep_alive)
    : calls_(calls), listener_(listener), signals_(signals), keep_alive_(keep_alive) {}

CompletionListener::~CompletionListener() {
  if (EndPosts()) delete posts_;
  calls_.Close(listener_);
}

bool CompletionListener::EndPosts() {
  if (posts_ == nullptr) return true;
  Posts& p = *posts_;
  if (p.posted) {
    calls_.CancelPosted(listener_);
    if (!calls_.AwaitCompletion(*p.accept, kCancelledCompletionMilliseconds)) {
      calls_.Close(p.accepting);
      return false;
    }
    // The cancel can come after the accept took a client: the accept context first, so that
    // the reset takes as on any connection.
    if (calls_.Result(listener_, *p.accept).status == Status::kDone) {
      calls_.PrepareAccepted(listener_, p.accepting, keep_alive_);
      Reset(p.accepting);
    } else {
      calls_.Close(p.accepting);
    }
  }
  calls_.FreeOperation(p.accept);
  return true;
}

AcceptOutcome CompletionListener::Post() {
  if (posts_ == nullptr) posts_ = new (std::nothrow) Posts;
  if (posts_ != nullptr && posts_->accept == nullptr) posts_->accept = calls_.NewOperation();
  if (posts_ == nullptr || posts_->accept == nullptr) return AcceptOutcome::kTryAgainLater;
  Posts& p = *posts_;
  if (p.posted) return AcceptOutcome::kNoneWaiting;
  p.accepting = calls_.OpenSocket();
  if (p.accepting == kInvalidSocket) return AcceptOutcome::kTryAgainLater;
  const OperationResult posted = calls_.PostAccept(listener_, p.accepting, p.addresses, *p.accept);
  if (!Posting(posted.status)) {
    calls_.Close(std::exchange(p.accepting, kInvalidSocket));
    return PostFailure(posted.status);
  }
  p.posted = true;
  return AcceptOutcome::kNoneWaiting;
}

void CompletionListener::Reset(SocketHandle taken) {
  calls_.ResetOnClose(taken);
  calls_.Close(taken);
}

AcceptOutcome CompletionListener::Accept(std::unique_ptr<ConnectionIo>& connection) {
  const AcceptOutcome posting = Post();
  if (posting != AcceptOutcome::kNoneWaiting) return posting;
  Posts& p = *posts_;
  const OperationResult result = calls_.Result(listener_, *p.accept);
  if (result.status == Status::kPending) return AcceptOutcome::kNoneWaiting;
  p.posted = false;
  const SocketHandle taken = std::exchange(p.accepting, kInvalidSocket);
  if (result.status != Status::kDone) {
    calls_.Close(taken);
    return CompletionFailure(result.status);
  }
  // Until this call the accepted socket takes no other: Microsoft documents it for AcceptEx.
  // Without it, SO_LINGER is still the one way to reset the client, so it is set all the same.
  if (!calls_.PrepareAccepted(listener_, taken, keep_alive_)) {
    Reset(taken);
    return AcceptOutcome::kTryAgain;
  }
  std::unique_ptr<CompletionConnection> made(new (std::nothrow) CompletionConnection(calls_, taken, signals_, this));
  if (!made) {
    Reset(taken);
    return AcceptOutcome::kTryAgainLater;
  }
  // One whose records could not be made has been reset already.
  if (!made->watching()) return AcceptOutcome::kTryAgain;
  connection = std::move(made);
  return AcceptOutcome::kAccepted;
}

PostedOperation* CompletionListener::NextClientPosted() {
  return Post() == AcceptOutcome::kNoneWaiting ? posts_->accept : nullptr;
}

WakeEvents CompletionListener::Wait(WakeEvents interest, int timeout_ms) {
  const bool accepting = (interest & kAcceptable) != 0 && posts_ != nullptr && posts_->posted;
  PostedOperation* const watched[1] = {accepting ? posts_->accept : nullptr};
  const int count = accepting ? 1 : 0;
  const WakeEvents meaning[1] = {kAcceptable};
  return WakeEventsOf(calls_.Wait(signals_.stop, nullptr, watched, count, timeout_ms), meaning);
}

struct CompletionConnection::Posts {
  PostedOperation* receive = nullptr;
  PostedOperation* send = nullptr;
  bool receive_posted = false;
  bool send_posted = false;
  bool filled = false;                 // the last receive's completion filled its buffer
  char received[kPostedReceiveBytes];  // what the posted receive writes until its completion
  int begin = 0;                       // received[begin, end) has come and is not yet handed out
  int end = 0;
  std::string sending;  // what the posted send reads until its completion
};

CompletionConnection::CompletionConnection(CompletionCalls& calls, SocketHandle socket, ServerSignals signals,
                                           CompletionListener* listener)
    : calls_(calls), socket_(socket), signals_(signals), listener_(listener), posts_(new (std::nothrow) Posts) {
  if (posts_ != nullptr) {
    posts_->receive = calls_.NewOperation();
    posts_->send = calls_.NewOperation();
    if (posts_->receive != nullptr && posts_->send != nullptr) return;
    calls_.FreeOperation(posts_->receive);
    calls_.FreeOperation(posts_->send);
    delete posts_;
    posts_ = nullptr;
  }
  // Not served, the client is reset, as at every close of the server's own.
  calls_.ResetOnClose(socket_);
}

CompletionConnection::~CompletionConnection() {
  const bool over =
      posts_ == nullptr ||
      AllOver(calls_, socket_, {{posts_->receive, posts_->receive_posted}, {posts_->send, posts_->send_posted}});
  calls_.Close(socket_);
  if (over) delete posts_;
}

int CompletionConnection::Receive(char* buffer, int capacity) {
  Posts& p = *posts_;
  if (p.begin == p.end && p.receive_posted) {
    const OperationResult arrival = calls_.Result(socket_, *p.receive);
    if (arrival.status == Status::kPending) return kWouldBlock;
    p.receive_posted = false;
    if (arrival.status != Status::kDone) return -1;  // reset: nothing more will come
    if (arrival.bytes == 0) return 0;                // the end, after all that came before it
    p.begin = 0;
    p.end = static_cast<int>(arrival.bytes);
    p.filled = p.end == kPostedReceiveBytes;
  }
  int taken = 0;
  if (p.begin < p.end) {
    taken = std::min(capacity, p.end - p.begin);
    std::copy_n(p.received + p.begin, taken, buffer);
    p.begin += taken;
    // A completion short of its buffer took all there was; after one that filled it the system
    // is asked for the rest, so that a receive short of `capacity` says the same.
    if (taken == capacity || !p.filled) return taken;
  }
  const int received = calls_.ReceiveNow(socket_, buffer + taken, capacity - taken);
  // After bytes, the end or a reset shows at the next receive.
  if (taken > 0) return received > 0 ? taken + received : taken;
  return received == kWouldBlock ? PostReceive() : received;
}

int CompletionConnection::PostReceive() {
  Posts& p = *posts_;
  const OperationResult posted = calls_.PostReceive(socket_, p.received, kPostedReceiveBytes, *p.receive);
  if (!Posting(posted.status)) return -1;
  // Done at once, it ends the next wait at once.
  p.receive_posted = true;
  return kWouldBlock;
}

int CompletionConnection::Send(const char* bytes, int length) {
  Posts& p = *posts_;
  if (p.send_posted) {
    const OperationResult sent = calls_.Result(socket_, *p.send);
    if (sent.status == Status::kPending) return kWouldBlock;
    p.send_posted = false;
    if (sent.status != Status::kDone) return -1;
    // The posted bytes were the first of these: the caller passes them again until told.
    return static_cast<int>(sent.bytes);
  }
  const int sent = calls_.SendNow(socket_, bytes, length);
  if (sent != kWouldBlock) return sent;
  p.sending.assign(bytes, static_cast<std::size_t>(std::min(length, kPostedSendBytes)));
  const OperationResult posted =
      calls_.PostSend(socket_, p.sending.data(), static_cast<int>(p.sending.size()), *p.send);
  if (!Posting(posted.status)) return -1;
  p.send_posted = true;
  return kWouldBlock;
}

WakeEvents CompletionConnection::Wait(WakeEvents interest, int timeout_ms) {
  if (posts_ == nullptr) return kWaitFailed;
  PostedOperation* watched[3];
  WakeEvents meaning[3];
  int count = 0;
  if ((interest & kReadable) != 0) {
    if (!posts_->receive_posted && PostReceive() != kWouldBlock) return kWaitFailed;
    watched[count] = posts_->receive;
    meaning[count++] = kReadable;
  }
  if ((interest & kWritable) != 0 && posts_->send_posted) {
    watched[count] = posts_->send;
    meaning[count++] = kWritable;
  }
  PostedOperation* const accept =
      (interest & kAcceptable) != 0 && listener_ != nullptr ? listener_->NextClientPosted() : nullptr;
  if (accept != nullptr) {
    watched[count] = accept;
    meaning[count++] = kAcceptable;
  }
  const WakeSignal* settle = (interest & kSettled) != 0 ? &signals_.settle : nullptr;
  return WakeEventsOf(calls_.Wait(signals_.stop, settle, watched, count, timeout_ms), meaning);
}

void CompletionConnection::Abort() { calls_.ResetOnClose(socket_); }
