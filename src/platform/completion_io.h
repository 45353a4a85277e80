#pragma once

// The server's sockets as Windows serves them, where every wait is on a completion or on a
// signal of the server's own, never on a readiness record: those differ between Windows and
// Wine, while a posted operation and its one completion mean the same on both. An accept is a
// posted AcceptEx; data, a posted receive, whose completion brings it, or the end with 0 bytes
// after all that came before it; a send that cannot finish at once, a posted send.
//
// This layer says what completed and what it brought; when to ask again is the server's loops'
// (server_io.h). Every system call it makes goes through a CompletionCalls table, so that a test
// can put a model of completions in its place; the classes read the same on every platform, so
// that the model runs in every build.

#include <array>
#include <cstdint>
#include <memory>

#include "platform/server_io.h"
#include "platform/sockets.h"

// What one posted operation writes into until its completion has been seen (on Windows its
// OVERLAPPED and event); each table makes its own kind. Nothing here looks inside.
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

// What a wait watches at most beside its signals: a connection's receive, its send and the next
// client's accept.
inline constexpr int kMostWatchedOperations = 3;

struct WatchedOperation {
  PostedOperation* operation = nullptr;  // null: nothing watched in this place
  WakeEvents event = 0;                  // what its completion tells the wait's caller
};
using WatchedOperations = std::array<WatchedOperation, kMostWatchedOperations>;

// AcceptEx writes both addresses, each with 16 bytes beyond its sockaddr_in.
inline constexpr int kAcceptAddressBytes = 2 * (16 + 16);

// The system calls of this layer, one entry each, named after the Winsock call it stands for,
// in this layer's terms; server_io_windows.cpp holds Windows' own. Each entry is the call itself: the
// rules that both platforms keep (how an accepted connection is set up) stand above the table.
struct CompletionCalls {
  // A record for posting operations, one at a time, with its event (CreateEventW); null when
  // none could be made. Freed (CloseHandle) only once the completion of its last post has been
  // seen, or it was never posted.
  PostedOperation* (*new_operation)();
  void (*free_operation)(PostedOperation* operation);

  // AcceptEx, WSARecv, WSASend: kPending, or kDone when it finished at once (its completion
  // then also shows in wsa_get_overlapped_result and wait_for_multiple_objects), or the reason it
  // could not be posted. A posted operation reads or writes its buffer until its completion has
  // been seen.
  OperationResult (*accept_ex)(SocketHandle listener, SocketHandle accepted, char* addresses,
                               PostedOperation& operation);
  OperationResult (*wsa_recv)(SocketHandle socket, char* buffer, int capacity, PostedOperation& operation);
  OperationResult (*wsa_send)(SocketHandle socket, const char* bytes, int length, PostedOperation& operation);
  // The posted operation's outcome without waiting for it: kPending while it runs.
  OperationResult (*wsa_get_overlapped_result)(SocketHandle socket, PostedOperation& operation);
  // CancelIoEx: cancels every operation posted on the socket; each completion still comes.
  void (*cancel_io_ex)(SocketHandle socket);
  // WaitForSingleObject, once the operation has been cancelled: true when its completion came
  // within the time.
  bool (*wait_for_single_object)(PostedOperation& operation, int timeout_ms);
  // WaitForMultipleObjects: sleeps until the stop (kStopped), `*settle` (kSettled; it is cleared
  // on the way out) or one of `operations` completes (its event), or the time passes (0); the
  // stop is told first. kWaitFailed when the system could not wait.
  WakeEvents (*wait_for_multiple_objects)(WakeSignal stop, const WakeSignal* settle,
                                          const WatchedOperations& operations, int timeout_ms);

  // A new TCP socket; kInvalidSocket when none could be made.
  SocketHandle (*socket)();
  // setsockopt(SO_UPDATE_ACCEPT_CONTEXT): until it, a socket that an accept filled takes no
  // other call but SO_LINGER's.
  bool (*update_accept_context)(SocketHandle listener, SocketHandle accepted);
  // ioctlsocket(FIONBIO), setsockopt(TCP_NODELAY), WSAIoctl(SIO_KEEPALIVE_VALS).
  SetUpCalls set_up;
  // recv and send on a non-blocking socket, as ReceiveSome and SendSome.
  int (*recv)(SocketHandle socket, char* buffer, int capacity);
  int (*send)(SocketHandle socket, const char* bytes, int length);
  // setsockopt(SO_LINGER), as ResetOnClose.
  bool (*reset_on_close)(SocketHandle socket);
  // closesocket, once nothing is posted on the socket.
  void (*closesocket)(SocketHandle socket);
};

// What a connection's posted operations write into; kept past the connection's close until their
// completions have been seen.
struct ConnectionPosts;

// A listener that accepts by posted accepts; it owns the listening socket. Its records are made
// at the first accept, and a shortage then is told as kTryAgainLater. Its close cancels a posted
// accept, waits for its completion (it may have taken a client, who is reset) and closes the
// socket. It keeps the records of the last connection that closed, whose cancelled operations
// may still complete, and awaits them at the next connection's close or as it goes, so that a
// stop need not wait for them. `calls` outlives it.
class CompletionListener final : public ListenerIo {
 public:
  CompletionListener(const CompletionCalls& calls, SocketHandle listener, ServerSignals signals);
  ~CompletionListener() override;
  CompletionListener(const CompletionListener&) = delete;
  CompletionListener& operator=(const CompletionListener&) = delete;

  AcceptOutcome Accept(std::unique_ptr<ConnectionIo>& connection) override;
  WakeEvents Wait(WakeEvents interest, int timeout_ms) override;
  void Close() override;
  // For a connection's wait: the posted accept, posted now unless it is, whose completion says
  // that a next client may have come; TookNextClient then tells. Null when none could be posted.
  PostedOperation* NextClientPosted();
  // Once the posted accept's completion has come: true when it took a client, whom Accept then
  // serves. A failed one (its client went while still queued) is ended here, so that it tells
  // of no one.
  bool TookNextClient();
  // For a connection that has cancelled what it posted and closed its socket: its records,
  // kept until their completions have been seen. Those of the one before are awaited first.
  void KeepUntilCompleted(std::unique_ptr<ConnectionPosts> posts);

 private:
  struct Posts;
  // Awaits the completions of the kept connection's records and frees them, or leaves them to
  // the system's writes should one never come.
  void AwaitKept();
  // Posts the accept unless it is posted: kNoneWaiting once it is, else why it could not be.
  AcceptOutcome Post();
  // Closes a socket that an accept filled: it holds a client, who is reset.
  void ResetAndClose(SocketHandle taken);
  // Cancels the posted accept and awaits its completion; false when it never came and the
  // records must be left to the system's writes.
  bool CancelPostedAccept();

  const CompletionCalls& calls_;
  SocketHandle listener_;
  ServerSignals signals_;
  std::unique_ptr<Posts> posts_;  // released, not freed, should the posted accept's completion never come
  std::unique_ptr<ConnectionPosts> kept_;
};

// A connection served by completions; it owns its socket. Its wait watches `listener`, the one
// it was accepted from, for a next client (kAcceptable); the listener must outlive it. Its close
// cancels what is posted and closes the socket; the listener keeps its records until their
// completions have come.
class CompletionConnection final : public ConnectionIo {
 public:
  CompletionConnection(const CompletionCalls& calls, SocketHandle socket, ServerSignals signals,
                       CompletionListener* listener);
  ~CompletionConnection() override;
  CompletionConnection(const CompletionConnection&) = delete;
  CompletionConnection& operator=(const CompletionConnection&) = delete;

  // False when its records could not be made; its client is then reset.
  bool watching() const { return posts_ != nullptr; }
  bool SetUp(const KeepAlive& keep_alive) override;
  int Receive(char* buffer, int capacity) override;
  int Send(const char* bytes, int length) override;
  // A wait for kReadable posts the receive unless it is posted.
  WakeEvents Wait(WakeEvents interest, int timeout_ms) override;
  void Abort() override;

 private:
  // Posts the receive; kWouldBlock, or -1 when it could not be posted.
  int PostReceive();

  const CompletionCalls& calls_;
  SocketHandle socket_;
  ServerSignals signals_;
  CompletionListener* listener_;
  std::unique_ptr<ConnectionPosts> posts_;
};
