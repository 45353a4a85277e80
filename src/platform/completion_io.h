#pragma once

// The server's sockets as Windows serves them, where every wait is on a completion or on a
// signal of the server's own, never on a readiness record: those differ between Windows and
// Wine, while a posted operation and its one completion mean the same on both. An accept is a
// posted AcceptEx; data, a posted receive, whose completion brings it, or the end with 0 bytes
// after all that came before it; a send that cannot finish at once, a posted send.
//
// This layer says what completed and what it brought; when to ask again is the server's loops'
// (server_io.h). The few Winsock calls it makes go through CompletionCalls, so that a test can
// put a model of completions in their place; the classes read the same on every platform, so
// that the model runs in every build.

#include <cstdint>
#include <memory>

#include "platform/server_io.h"
#include "platform/sockets.h"

// What one posted operation writes into until its completion has been seen (on Windows its
// OVERLAPPED and event); each CompletionCalls makes its own kind. Nothing here looks inside.
struct PostedOperation {
 protected:
  PostedOperation() = default;
  ~PostedOperation() = default;
};

struct OperationResult {
  enum class Status { kPending, kDone, kReset, kShortOfResources, kFailed };
  Status status = Status::kFailed;
  std::uint32_t bytes = 0;  // with kDone
};

struct Woken {
  enum class Kind { kStop, kSettle, kOperation, kTimedOut, kFailed };
  Kind kind = Kind::kFailed;
  int operation = 0;  // with kOperation: its place in the list waited on
};

// AcceptEx writes both addresses, each with 16 bytes beyond its sockaddr_in.
inline constexpr int kAcceptAddressBytes = 2 * (16 + 16);

class CompletionCalls {
 public:
  virtual ~CompletionCalls() = default;

  // A record for posting operations, one at a time; null when none could be made.
  virtual PostedOperation* NewOperation() = 0;
  // Only once the completion of its last post has been seen, or it was never posted; null is
  // let be.
  virtual void FreeOperation(PostedOperation* operation) = 0;

  // Each posts its operation: kPending, or kDone when it finished at once (its completion then
  // also shows in Result and Wait), or the reason it could not be posted. A posted operation
  // reads or writes its buffer until its completion has been seen.
  virtual OperationResult PostAccept(SocketHandle listener, SocketHandle accepted, char* addresses,
                                     PostedOperation& operation) = 0;
  virtual OperationResult PostReceive(SocketHandle socket, char* buffer, int capacity, PostedOperation& operation) = 0;
  virtual OperationResult PostSend(SocketHandle socket, const char* bytes, int length, PostedOperation& operation) = 0;
  // The posted operation's outcome without waiting for it: kPending while it runs.
  virtual OperationResult Result(SocketHandle socket, PostedOperation& operation) = 0;
  // Cancels every operation posted on the socket; each completion still comes.
  virtual void CancelPosted(SocketHandle socket) = 0;
  // Once it has been cancelled: true when its completion came within the time.
  virtual bool AwaitCompletion(PostedOperation& operation, int timeout_ms) = 0;
  // Sleeps until the stop, `*settle` (cleared on the way out) or one of `operations` completes,
  // or the time passes. The stop is told first.
  virtual Woken Wait(WakeSignal stop, const WakeSignal* settle, PostedOperation* const* operations, int count,
                     int timeout_ms) = 0;

  // kInvalidSocket when none could be made.
  virtual SocketHandle OpenSocket() = 0;
  // Makes a socket that an accept completed into a connection like any other
  // (SO_UPDATE_ACCEPT_CONTEXT), then ready for serving (ReadyForServing).
  virtual bool PrepareAccepted(SocketHandle listener, SocketHandle accepted, const KeepAlive& keep_alive) = 0;
  // As ReceiveSome and SendSome on a non-blocking socket.
  virtual int ReceiveNow(SocketHandle socket, char* buffer, int capacity) = 0;
  virtual int SendNow(SocketHandle socket, const char* bytes, int length) = 0;
  // As ResetOnClose.
  virtual void ResetOnClose(SocketHandle socket) = 0;
  // As CloseSocket, once nothing is posted on the socket.
  virtual void Close(SocketHandle socket) = 0;
};

// What a wait's waking tells the server's loops; `meaning[i]` is the event of the i-th operation
// waited on.
WakeEvents WakeEventsOf(const Woken& woken, const WakeEvents* meaning);

// A listener that accepts by posted accepts; it owns the listening socket. Its records are made
// at the first accept, and a shortage then is told as kTryAgainLater. As it goes, it cancels a
// posted accept, waits for its completion and closes the socket.
class CompletionListener final : public ListenerIo {
 public:
  CompletionListener(CompletionCalls& calls, SocketHandle listener, ServerSignals signals, const KeepAlive& keep_alive);
  ~CompletionListener() override;
  CompletionListener(const CompletionListener&) = delete;
  CompletionListener& operator=(const CompletionListener&) = delete;

  AcceptOutcome Accept(std::unique_ptr<ConnectionIo>& connection) override;
  WakeEvents Wait(WakeEvents interest, int timeout_ms) override;
  // For a connection's wait: the posted accept, posted now unless it is, whose completion says
  // that a next client has come (or that the accept failed); Accept then takes it. Null when
  // none could be posted.
  PostedOperation* NextClientPosted();

 private:
  struct Posts;
  // Posts the accept unless it is posted: kNoneWaiting once it is, else why it could not be.
  AcceptOutcome Post();
  // Closes a socket an accept filled with a reset: it holds a client.
  void Reset(SocketHandle taken);
  // Ends the posted accept; false when its completion never came and its records must be left.
  bool EndPosts();
  CompletionCalls& calls_;
  SocketHandle listener_;
  ServerSignals signals_;
  KeepAlive keep_alive_;
  Posts* posts_ = nullptr;  // left, not freed, should the posted accept's completion never come
};

// A connection served by completions; it owns its socket. Its wait watches `listener`, the one
// it was accepted from, for a next client (kAcceptable); the listener must outlive it.
class CompletionConnection final : public ConnectionIo {
 public:
  CompletionConnection(CompletionCalls& calls, SocketHandle socket, ServerSignals signals,
                       CompletionListener* listener);
  ~CompletionConnection() override;
  CompletionConnection(const CompletionConnection&) = delete;
  CompletionConnection& operator=(const CompletionConnection&) = delete;

  // False when its records could not be made; its client is then reset.
  bool watching() const { return posts_ != nullptr; }
  int Receive(char* buffer, int capacity) override;
  int Send(const char* bytes, int length) override;
  // A wait for kReadable posts the receive unless it is posted.
  WakeEvents Wait(WakeEvents interest, int timeout_ms) override;
  void Abort() override;

 private:
  struct Posts;
  // Posts the receive; kWouldBlock, or -1 when it could not be posted.
  int PostReceive();

  CompletionCalls& calls_;
  SocketHandle socket_;
  ServerSignals signals_;
  CompletionListener* listener_;
  Posts* posts_;  // left, not freed, should a posted operation's completion never come
};
