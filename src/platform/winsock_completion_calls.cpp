#include "platform/winsock_completion_calls.h"

#include <winsock2.h>
#include <mswsock.h>
#include <new>

#include "platform/sockets.h"

static_assert(kAcceptAddressBytes == 2 * (sizeof(sockaddr_in) + 16));

namespace {

struct OverlappedOperation : PostedOperation {
  WSAOVERLAPPED overlapped{};
  HANDLE done = nullptr;  // manual-reset: signalled once the posted operation is over
};

OverlappedOperation& Overlapped(PostedOperation& operation) { return static_cast<OverlappedOperation&>(operation); }

using Status = OperationResult::Status;

OperationResult Failure(int error) {
  switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case ERROR_NETNAME_DELETED: return {Status::kReset, 0};
    case WSAENOBUFS:
    case WSAEMFILE: return {Status::kShortOfResources, 0};
    default: return {Status::kFailed, 0};
  }
}

// The record made ready for a post; the event is cleared first, so that it is raised exactly
// while the operation is over.
WSAOVERLAPPED* Fresh(PostedOperation& posted) {
  OverlappedOperation& operation = Overlapped(posted);
  ResetEvent(operation.done);
  operation.overlapped = WSAOVERLAPPED{};
  operation.overlapped.hEvent = operation.done;
  return &operation.overlapped;
}

// A post that returned at once: done, pending, or not posted at all.
OperationResult Posted(bool done_at_once) {
  if (done_at_once) return {Status::kDone, 0};
  const int error = WSAGetLastError();
  return error == WSA_IO_PENDING ? OperationResult{Status::kPending, 0} : Failure(error);
}

// Asked of the listener each time, since the function belongs to its provider; a few
// microseconds an accept.
LPFN_ACCEPTEX AcceptExOf(SocketHandle listener) {
  GUID id = WSAID_ACCEPTEX;
  LPFN_ACCEPTEX accept_ex = nullptr;
  DWORD returned = 0;
  if (WSAIoctl(listener, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &accept_ex, sizeof accept_ex, &returned,
               nullptr, nullptr) != 0) {
    return nullptr;
  }
  return accept_ex;
}

class WinsockCalls final : public CompletionCalls {
 public:
  PostedOperation* NewOperation() override {
    auto* operation = new (std::nothrow) OverlappedOperation;
    if (operation == nullptr) return nullptr;
    operation->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (operation->done != nullptr) return operation;
    delete operation;
    return nullptr;
  }

  void FreeOperation(PostedOperation* posted) override {
    if (posted == nullptr) return;
    OverlappedOperation* operation = &Overlapped(*posted);
    CloseHandle(operation->done);
    delete operation;
  }

  OperationResult PostAccept(SocketHandle listener, SocketHandle accepted, char* addresses,
                             PostedOperation& operation) override {
    const LPFN_ACCEPTEX accept_ex = AcceptExOf(listener);
    if (accept_ex == nullptr) return {Status::kFailed, 0};
    constexpr DWORD kAddressBytes = kAcceptAddressBytes / 2;
    DWORD received = 0;
    // No bytes asked for with the connection: it completes as soon as a client is there.
    return Posted(accept_ex(listener, accepted, addresses, 0, kAddressBytes, kAddressBytes, &received,
                            Fresh(operation)) != FALSE);
  }

  OperationResult PostReceive(SocketHandle socket, char* buffer, int capacity, PostedOperation& operation) override {
    WSABUF into{static_cast<ULONG>(capacity), buffer};
    DWORD flags = 0;
    return Posted(WSARecv(socket, &into, 1, nullptr, &flags, Fresh(operation), nullptr) == 0);
  }

  OperationResult PostSend(SocketHandle socket, const char* bytes, int length, PostedOperation& operation) override {
    WSABUF from{static_cast<ULONG>(length), const_cast<char*>(bytes)};
    return Posted(WSASend(socket, &from, 1, nullptr, 0, Fresh(operation), nullptr) == 0);
  }

  OperationResult Result(SocketHandle socket, PostedOperation& operation) override {
    DWORD bytes = 0;
    DWORD flags = 0;
    if (WSAGetOverlappedResult(socket, &Overlapped(operation).overlapped, &bytes, FALSE, &flags)) {
      return {Status::kDone, bytes};
    }
    const int error = WSAGetLastError();
    return error == WSA_IO_INCOMPLETE ? OperationResult{Status::kPending, 0} : Failure(error);
  }

  bool AwaitCompletion(PostedOperation& posted, int timeout_ms) override {
    OverlappedOperation& operation = Overlapped(posted);
    return WaitForSingleObject(operation.done, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0 &&
           HasOverlappedIoCompleted(&operation.overlapped);
  }

  Woken Wait(WakeSignal stop, const WakeSignal* settle, PostedOperation* const* operations, int count,
             int timeout_ms) override {
    // The stop, the settle signal, and a connection's receive, send and next client's accept.
    HANDLE handles[5];
    DWORD waited = 0;
    handles[waited++] = reinterpret_cast<HANDLE>(stop);
    const DWORD settle_at = waited;
    if (settle != nullptr) handles[waited++] = reinterpret_cast<HANDLE>(*settle);
    const DWORD first_operation = waited;
    for (int i = 0; i < count && waited < 5; ++i) handles[waited++] = Overlapped(*operations[i]).done;
    const DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    // The lowest raised handle is told, so the stop comes first.
    const DWORD woken = WaitForMultipleObjects(waited, handles, FALSE, timeout);
    if (woken == WAIT_TIMEOUT) return {Woken::Kind::kTimedOut, 0};
    if (woken >= WAIT_OBJECT_0 + waited) return {Woken::Kind::kFailed, 0};
    const DWORD at = woken - WAIT_OBJECT_0;
    if (at == 0) return {Woken::Kind::kStop, 0};
    if (settle != nullptr && at == settle_at) {
      ResetEvent(handles[at]);
      return {Woken::Kind::kSettle, 0};
    }
    return {Woken::Kind::kOperation, static_cast<int>(at - first_operation)};
  }

  SocketHandle OpenSocket() override { return OpenTcpSocket().Release(); }

  bool PrepareAccepted(SocketHandle listener, SocketHandle accepted, const KeepAlive& keep_alive) override {
    const SOCKET from = listener;
    return setsockopt(accepted, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<const char*>(&from),
                      sizeof from) == 0 &&
           ReadyForServing(accepted, keep_alive);
  }

  int ReceiveNow(SocketHandle socket, char* buffer, int capacity) override {
    return ReceiveSome(socket, buffer, capacity);
  }

  int SendNow(SocketHandle socket, const char* bytes, int length) override { return SendSome(socket, bytes, length); }

  void ResetOnClose(SocketHandle socket) override { ::ResetOnClose(socket); }

  // Microsoft documents the cancel before the close; a close alone has been seen to leave a
  // posted send pending under Wine.
  void CancelPosted(SocketHandle socket) override { CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr); }

  void Close(SocketHandle socket) override { CloseSocket(socket); }
};

}  // namespace

// Never destroyed: a server thread left running past the final call may still use it at exit.
CompletionCalls& WinsockCompletionCalls() {
  alignas(WinsockCalls) static unsigned char storage[sizeof(WinsockCalls)];
  static WinsockCalls* const calls = new (storage) WinsockCalls;
  return *calls;
}
