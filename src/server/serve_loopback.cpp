#include "server/serve_loopback.h"

#include <string>
#include <string_view>

#include "platform/sockets.h"
#include "server/handle_command.h"
#include "server/line_framer.h"
#include "shared/shared_state.h"

static_assert(kNoSocket == kInvalidSocket);

namespace {

constexpr int kListenBacklog = 2;
constexpr int kReceiveChunkBytes = 512;
// How long the server may take to notice a stop, also while a client is connected but silent.
constexpr int kStopPollMilliseconds = 50;

bool Running() { return shared_state.server_running.load(); }

// Waits in poll intervals until `socket` is ready; false on a failure, or on a stop noticed
// while it was not ready.
bool WaitReadyUnlessStopped(SocketHandle socket, WaitResult (*wait)(SocketHandle, int)) {
  for (;;) {
    const WaitResult result = wait(socket, kStopPollMilliseconds);
    if (result == WaitResult::kReady) return true;
    if (result == WaitResult::kFailed || !Running()) return false;
  }
}

// Waits for room only while the client's buffers are full, so that a client that reads nothing
// cannot hold up a stop; false on such a stop. A failed send is left for the next receive to see.
bool SendReply(SocketHandle connection, std::string_view reply) {
  while (!reply.empty()) {
    const int sent = SendSome(connection, reply.data(), static_cast<int>(reply.size()));
    if (sent == kWouldBlock) {
      if (!WaitReadyUnlessStopped(connection, WaitWritable)) return false;
    } else if (sent < 0) {
      return true;
    } else {
      reply.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  return true;
}

bool AnswerLine(SocketHandle connection, std::string_view line) {
  std::string reply = HandleCommand(line);
  reply.push_back('\n');
  return SendReply(connection, reply);
}

// Returns when the client leaves, a stop is noticed, or the connection must not be served on.
void ServeConnection(SocketHandle connection) {
  DisableNagle(connection);
  MakeNonBlocking(connection);
  LineFramer framer;
  char chunk[kReceiveChunkBytes];
  while (Running() && WaitReadyUnlessStopped(connection, WaitReadable)) {
    const int received = ReceiveSome(connection, chunk, kReceiveChunkBytes);
    if (received == kWouldBlock) continue;
    if (received <= 0) return;
    AppendReceived(framer, std::string_view(chunk, static_cast<std::size_t>(received)));
    std::string_view line;
    while (NextLine(framer, line)) {
      if (IsCrossProtocolLine(line) || !AnswerLine(connection, line)) return;
    }
    DiscardConsumed(framer);
    if (LineTooLong(framer)) return;
  }
}

void ServeClients(SocketHandle listener) {
  while (Running() && WaitReadyUnlessStopped(listener, WaitReadable)) {
    const SocketHandle connection = AcceptConnection(listener);
    if (connection == kInvalidSocket) return;
    try {
      ServeConnection(connection);
    } catch (...) {
      // Out of memory for this client's lines: drop the client, serve the next.
    }
    CloseSocket(connection);
  }
}

}  // namespace

void ServeLoopback(std::int32_t port) noexcept {
  StartSockets();
  const SocketHandle listener = OpenTcpSocket();
  shared_state.listen_socket.store(listener);
  ClaimAddressExclusively(listener);
  if (BindLoopback(listener, port) && ListenOn(listener, kListenBacklog)) ServeClients(listener);
  // The thread alone closes its listener, once it is done with it: a handle closed under a
  // thread that still waits on it could meanwhile name another socket of the host's.
  shared_state.listen_socket.store(kNoSocket);
  CloseSocket(listener);
}
