// The server's waits on Windows: its signals are events, and its sockets are served by
// completions (completion_io.h) over Winsock's own calls, the table below.

#include "platform/server_io.h"

#include <winsock2.h>
#include <mswsock.h>
#include <iterator>
#include <new>
#include <utility>
#include <windows.h>

#include "platform/completion_io.h"

static_assert(kAcceptAddressBytes == 2 * (sizeof(sockaddr_in) + 16));

namespace {

HANDLE Event(WakeSignal signal) { return reinterpret_cast<HANDLE>(signal); }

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

PostedOperation* NewOperation() {
  auto* operation = new (std::nothrow) OverlappedOperation;
  if (operation == nullptr) return nullptr;
  operation->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (operation->done != nullptr) return operation;
  delete operation;
  return nullptr;
}

void FreeOperation(PostedOperation* posted) {
  OverlappedOperation* operation = &Overlapped(*posted);
  CloseHandle(operation->done);
  delete operation;
}

OperationResult PostAccept(SocketHandle listener, SocketHandle accepted, char* addresses, PostedOperation& operation) {
  const LPFN_ACCEPTEX accept_ex = AcceptExOf(listener);
  if (accept_ex == nullptr) return {Status::kFailed, 0};
  constexpr DWORD kAddressBytes = kAcceptAddressBytes / 2;
  DWORD received = 0;
  // No bytes asked for with the connection: it completes as soon as a client is there.
  return Posted(accept_ex(listener, accepted, addresses, 0, kAddressBytes, kAddressBytes, &received,
                          Fresh(operation)) != FALSE);
}

OperationResult PostReceive(SocketHandle socket, char* buffer, int capacity, PostedOperation& operation) {
  WSABUF into{static_cast<ULONG>(capacity), buffer};
  DWORD flags = 0;
  return Posted(WSARecv(socket, &into, 1, nullptr, &flags, Fresh(operation), nullptr) == 0);
}

OperationResult PostSend(SocketHandle socket, const char* bytes, int length, PostedOperation& operation) {
  WSABUF from{static_cast<ULONG>(length), const_cast<char*>(bytes)};
  return Posted(WSASend(socket, &from, 1, nullptr, 0, Fresh(operation), nullptr) == 0);
}

OperationResult ResultNow(SocketHandle socket, PostedOperation& operation) {
  DWORD bytes = 0;
  DWORD flags = 0;
  if (WSAGetOverlappedResult(socket, &Overlapped(operation).overlapped, &bytes, FALSE, &flags)) {
    return {Status::kDone, bytes};
  }
  const int error = WSAGetLastError();
  return error == WSA_IO_INCOMPLETE ? OperationResult{Status::kPending, 0} : Failure(error);
}

// Microsoft documents the cancel before the close; a close alone has been seen to leave a
// posted send pending under Wine.
void CancelPosted(SocketHandle socket) { CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr); }

bool AwaitCompletion(PostedOperation& posted, int timeout_ms) {
  OverlappedOperation& operation = Overlapped(posted);
  return WaitForSingleObject(operation.done, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0 &&
         HasOverlappedIoCompleted(&operation.overlapped);
}

WakeEvents WaitForCompletions(WakeSignal stop, const WakeSignal* settle, const WatchedOperations& operations,
                              int timeout_ms) {
  // The stop, the settle signal, then the operations: the lowest raised handle is told, so the
  // stop comes first.
  constexpr int kSignals = 2;
  HANDLE handles[kSignals + kMostWatchedOperations];
  static_assert(std::size(handles) <= MAXIMUM_WAIT_OBJECTS);
  WakeEvents told[std::size(handles)];
  DWORD waited = 0;
  handles[waited] = Event(stop);
  told[waited++] = kStopped;
  if (settle != nullptr) {
    handles[waited] = Event(*settle);
    told[waited++] = kSettled;
  }
  for (const WatchedOperation& watched : operations) {
    if (watched.operation == nullptr) continue;
    handles[waited] = Overlapped(*watched.operation).done;
    told[waited++] = watched.event;
  }
  const DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  const DWORD woken = WaitForMultipleObjects(waited, handles, FALSE, timeout);
  if (woken == WAIT_TIMEOUT) return 0;
  if (woken >= WAIT_OBJECT_0 + waited) return kWaitFailed;
  const DWORD at = woken - WAIT_OBJECT_0;
  if (told[at] == kSettled) ResetEvent(handles[at]);
  return told[at];
}

bool UpdateAcceptContext(SocketHandle listener, SocketHandle accepted) {
  const SOCKET from = listener;
  return setsockopt(accepted, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<const char*>(&from),
                    sizeof from) == 0;
}

// Constant, with nothing to destroy: a server thread left running past the final call may still
// read it at exit.
constexpr CompletionCalls kWinsockCalls{
    .new_operation = NewOperation,
    .free_operation = FreeOperation,
    .accept_ex = PostAccept,
    .wsa_recv = PostReceive,
    .wsa_send = PostSend,
    .wsa_get_overlapped_result = ResultNow,
    .cancel_io_ex = CancelPosted,
    .wait_for_single_object = AwaitCompletion,
    .wait_for_multiple_objects = WaitForCompletions,
    .socket = [] { return OpenTcpSocket().Release(); },
    .update_accept_context = UpdateAcceptContext,
    .set_up = kSystemSetUp,
    .recv = ReceiveSome,
    .send = SendSome,
    .reset_on_close = ResetOnClose,
    .closesocket = CloseSocket,
};

}  // namespace

bool CreateWakeSignal(WakeSignal& signal) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return false;
  signal = reinterpret_cast<WakeSignal>(event);
  return true;
}

void RaiseWakeSignal(WakeSignal signal) { SetEvent(Event(signal)); }

void ClearWakeSignal(WakeSignal signal) { ResetEvent(Event(signal)); }

void CloseWakeSignal(WakeSignal signal) { CloseHandle(Event(signal)); }

bool WaitForWakeSignal(WakeSignal signal, int timeout_ms) {
  return WaitForSingleObject(Event(signal), static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
}

std::unique_ptr<ListenerIo> MakeListenerIo(Socket listener, ServerSignals signals) {
  auto* made = new (std::nothrow) CompletionListener(kWinsockCalls, listener.get(), signals);
  // Made, the listener owns the socket and closes it when it goes.
  if (made != nullptr) listener.Release();
  return std::unique_ptr<ListenerIo>(made);
}
