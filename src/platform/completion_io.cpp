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

// Frees a record by the table that made it.
struct FreeOperation {
  void (*free_operation)(PostedOperation* operation);
  void operator()(PostedOperation* operation) const { free_operation(operation); }
};
using PostedRecord = std::unique_ptr<PostedOperation, FreeOperation>;

PostedRecord NewRecord(const CompletionCalls& calls) {
  return PostedRecord(calls.new_operation(), FreeOperation{calls.free_operation});
}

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

}  // namespace

struct ConnectionPosts {
  PostedRecord receive;
  PostedRecord send;
  bool receive_posted = false;
  bool send_posted = false;
  bool filled = false;                 // the last receive's completion filled its buffer
  char received[kPostedReceiveBytes];  // what the posted receive writes until its completion
  int begin = 0;                       // received[begin, end) has come and is not yet handed out
  int end = 0;
  std::string sending;  // what the posted send reads until its completion
};

namespace {

// Awaits the completion of each operation that a cancel or a close ended, then frees the
// records; should one never come, they are left to the system's writes.
void AwaitAndFree(const CompletionCalls& calls, std::unique_ptr<ConnectionPosts> posts) {
  for (const auto& [operation, posted] : {std::pair{posts->receive.get(), &posts->receive_posted},
                                          std::pair{posts->send.get(), &posts->send_posted}}) {
    if (!*posted) continue;
    if (!calls.wait_for_single_object(*operation, kCancelledCompletionMilliseconds)) {
      static_cast<void>(posts.release());
      return;
    }
    *posted = false;
  }
}

}  // namespace

struct CompletionListener::Posts {
  PostedRecord accept;
  bool posted = false;
  SocketHandle accepting = kInvalidSocket;  // the socket the posted accept fills
  char addresses[kAcceptAddressBytes];
};

CompletionListener::CompletionListener(const CompletionCalls& calls, SocketHandle listener, ServerSignals signals)
    : calls_(calls), listener_(listener), signals_(signals) {}

CompletionListener::~CompletionListener() {
  Close();
  AwaitKept();
}

void CompletionListener::Close() {
  if (listener_ == kInvalidSocket) return;
  if (!CancelPostedAccept()) static_cast<void>(posts_.release());  // the system may still write into them
  calls_.closesocket(std::exchange(listener_, kInvalidSocket));
}

void CompletionListener::KeepUntilCompleted(std::unique_ptr<ConnectionPosts> posts) {
  AwaitKept();
  kept_ = std::move(posts);
}

void CompletionListener::AwaitKept() {
  if (kept_ != nullptr) AwaitAndFree(calls_, std::move(kept_));
}

bool CompletionListener::CancelPostedAccept() {
  if (posts_ == nullptr || !posts_->posted) return true;
  Posts& p = *posts_;
  calls_.cancel_io_ex(listener_);
  if (!calls_.wait_for_single_object(*p.accept, kCancelledCompletionMilliseconds)) {
    calls_.closesocket(p.accepting);
    return false;
  }
  p.posted = false;
  // The cancel can come after the accept took a client: the accept context first, so that the
  // reset takes as on any connection.
  if (calls_.wsa_get_overlapped_result(listener_, *p.accept).status == Status::kDone) {
    calls_.update_accept_context(listener_, p.accepting);
    ResetAndClose(p.accepting);
  } else {
    calls_.closesocket(p.accepting);
  }
  return true;
}

AcceptOutcome CompletionListener::Post() {
  if (posts_ == nullptr) posts_.reset(new (std::nothrow) Posts);
  if (posts_ != nullptr && posts_->accept == nullptr) posts_->accept = NewRecord(calls_);
  if (posts_ == nullptr || posts_->accept == nullptr) return AcceptOutcome::kTryAgainLater;
  Posts& p = *posts_;
  if (p.posted) return AcceptOutcome::kNoneWaiting;
  p.accepting = calls_.socket();
  if (p.accepting == kInvalidSocket) return AcceptOutcome::kTryAgainLater;
  const OperationResult posted = calls_.accept_ex(listener_, p.accepting, p.addresses, *p.accept);
  if (!Posting(posted.status)) {
    calls_.closesocket(std::exchange(p.accepting, kInvalidSocket));
    return PostFailure(posted.status);
  }
  p.posted = true;
  return AcceptOutcome::kNoneWaiting;
}

void CompletionListener::ResetAndClose(SocketHandle taken) {
  calls_.reset_on_close(taken);
  calls_.closesocket(taken);
}

AcceptOutcome CompletionListener::Accept(std::unique_ptr<ConnectionIo>& connection) {
  const AcceptOutcome posting = Post();
  if (posting != AcceptOutcome::kNoneWaiting) return posting;
  Posts& p = *posts_;
  const OperationResult result = calls_.wsa_get_overlapped_result(listener_, *p.accept);
  if (result.status == Status::kPending) return AcceptOutcome::kNoneWaiting;
  p.posted = false;
  const SocketHandle taken = std::exchange(p.accepting, kInvalidSocket);
  if (result.status != Status::kDone) {
    calls_.closesocket(taken);
    return CompletionFailure(result.status);
  }
  // Until this call the accepted socket takes no other: Microsoft documents it for AcceptEx.
  // Without it, SO_LINGER is still the one way to reset the client, so it is set all the same.
  if (!calls_.update_accept_context(listener_, taken)) {
    ResetAndClose(taken);
    return AcceptOutcome::kTryAgain;
  }
  std::unique_ptr<CompletionConnection> made(new (std::nothrow) CompletionConnection(calls_, taken, signals_, this));
  if (!made) {
    ResetAndClose(taken);
    return AcceptOutcome::kTryAgainLater;
  }
  // One whose records could not be made has been reset already.
  if (!made->watching()) return AcceptOutcome::kTryAgain;
  connection = std::move(made);
  return AcceptOutcome::kAccepted;
}

PostedOperation* CompletionListener::NextClientPosted() {
  return Post() == AcceptOutcome::kNoneWaiting ? posts_->accept.get() : nullptr;
}

bool CompletionListener::TookNextClient() {
  Posts& p = *posts_;
  const Status status = calls_.wsa_get_overlapped_result(listener_, *p.accept).status;
  if (status == Status::kPending || status == Status::kDone) return status == Status::kDone;
  p.posted = false;
  calls_.closesocket(std::exchange(p.accepting, kInvalidSocket));
  return false;
}

WakeEvents CompletionListener::Wait(WakeEvents interest, int timeout_ms) {
  WatchedOperations watched;
  if ((interest & kAcceptable) != 0 && posts_ != nullptr && posts_->posted) {
    std::get<0>(watched) = {posts_->accept.get(), kAcceptable};
  }
  return calls_.wait_for_multiple_objects(signals_.stop, nullptr, watched, timeout_ms);
}

CompletionConnection::CompletionConnection(const CompletionCalls& calls, SocketHandle socket, ServerSignals signals,
                                           CompletionListener* listener)
    : calls_(calls), socket_(socket), signals_(signals), listener_(listener), posts_(new (std::nothrow) ConnectionPosts) {
  if (posts_ != nullptr) {
    posts_->receive = NewRecord(calls_);
    posts_->send = NewRecord(calls_);
    if (posts_->receive != nullptr && posts_->send != nullptr) return;
    posts_.reset();
  }
  // Not served, the client is reset, as at every close of the server's own.
  calls_.reset_on_close(socket_);
}

// Microsoft documents the cancel before the close. The completions it brings are awaited after
// the close, so that the port is free meanwhile.
CompletionConnection::~CompletionConnection() {
  if (posts_ != nullptr && (posts_->receive_posted || posts_->send_posted)) calls_.cancel_io_ex(socket_);
  calls_.closesocket(socket_);
  if (posts_ == nullptr) return;
  if (listener_ != nullptr) {
    listener_->KeepUntilCompleted(std::move(posts_));
  } else {
    AwaitAndFree(calls_, std::move(posts_));
  }
}

bool CompletionConnection::SetUp(const KeepAlive& keep_alive) {
  return ReadyForServing(calls_.set_up, socket_, keep_alive);
}

int CompletionConnection::Receive(char* buffer, int capacity) {
  ConnectionPosts& p = *posts_;
  if (p.begin == p.end && p.receive_posted) {
    const OperationResult arrival = calls_.wsa_get_overlapped_result(socket_, *p.receive);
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
  const int received = calls_.recv(socket_, buffer + taken, capacity - taken);
  // After bytes, the end or a reset shows at the next receive.
  if (taken > 0) return received > 0 ? taken + received : taken;
  return received == kWouldBlock ? PostReceive() : received;
}

int CompletionConnection::PostReceive() {
  ConnectionPosts& p = *posts_;
  const OperationResult posted = calls_.wsa_recv(socket_, p.received, kPostedReceiveBytes, *p.receive);
  if (!Posting(posted.status)) return -1;
  // Done at once, it ends the next wait at once.
  p.receive_posted = true;
  return kWouldBlock;
}

int CompletionConnection::Send(const char* bytes, int length) {
  ConnectionPosts& p = *posts_;
  if (p.send_posted) {
    const OperationResult sent = calls_.wsa_get_overlapped_result(socket_, *p.send);
    if (sent.status == Status::kPending) return kWouldBlock;
    p.send_posted = false;
    if (sent.status != Status::kDone) return -1;
    // The posted bytes were the first of these: the caller passes them again until told.
    return static_cast<int>(sent.bytes);
  }
  const int sent = calls_.send(socket_, bytes, length);
  if (sent != kWouldBlock) return sent;
  p.sending.assign(bytes, static_cast<std::size_t>(std::min(length, kPostedSendBytes)));
  const OperationResult posted =
      calls_.wsa_send(socket_, p.sending.data(), static_cast<int>(p.sending.size()), *p.send);
  if (!Posting(posted.status)) return -1;
  p.send_posted = true;
  return kWouldBlock;
}

WakeEvents CompletionConnection::Wait(WakeEvents interest, int timeout_ms) {
  if (posts_ == nullptr) return kWaitFailed;
  ConnectionPosts& p = *posts_;
  WatchedOperations watched;
  if ((interest & kReadable) != 0) {
    if (!p.receive_posted && PostReceive() != kWouldBlock) return kWaitFailed;
    std::get<0>(watched) = {p.receive.get(), kReadable};
  }
  if ((interest & kWritable) != 0 && p.send_posted) std::get<1>(watched) = {p.send.get(), kWritable};
  if ((interest & kAcceptable) != 0 && listener_ != nullptr) {
    std::get<2>(watched) = {listener_->NextClientPosted(), kAcceptable};
  }
  const WakeSignal* settle = (interest & kSettled) != 0 ? &signals_.settle : nullptr;
  const WakeEvents seen = calls_.wait_for_multiple_objects(signals_.stop, settle, watched, timeout_ms);
  // An accept that failed took no one: its client went while still queued, and the wait is
  // asked again for the time left.
  if ((seen & kAcceptable) != 0 && !listener_->TookNextClient()) return seen & ~WakeEvents{kAcceptable};
  return seen;
}

void CompletionConnection::Abort() { calls_.reset_on_close(socket_); }
