#include "server/serve_loopback.h"

#include <string>
#include <string_view>

#include "platform/server_wait.h"
#include "platform/sockets.h"
#include "server/answer_chunk.h"
#include "shared/shared_state.h"

static_assert(kNoSocket == kInvalidSocket);

namespace {

constexpr int kListenBacklog = 2;
constexpr int kReceiveChunkBytes = 512;
// A connection whose peer has gone without a word (no FIN, no RST reached us) fails within
// 4 + 5 x 1 s natively and 4 + 10 x 1 s on Windows; a live client answers the probes.
constexpr KeepAlive kKeepAlive{4, 1, 5};
// How long to let a shortage of descriptors or buffers pass before accepting again.
constexpr int kAcceptBackOffMilliseconds = 50;

bool Running() { return shared_state.server_running.load(); }

// Sends every byte, waiting for room only while the client's buffers are full, so that a client
// that reads nothing cannot hold up a stop. False on a stop or the first failed send: a client
// that has gone is not answered further.
bool SendReplies(SocketHandle connection, SocketWatch& watch, std::string_view replies) {
  while (!replies.empty()) {
    const int sent = SendSome(connection, replies.data(), static_cast<int>(replies.size()));
    if (sent == kWouldBlock) {
      if (watch.Wait(Readiness::kWritable) != WatchResult::kReady) return false;
    } else if (sent < 0) {
      return false;
    } else {
      replies.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  return true;
}

// Returns when the client leaves, a stop is noticed, or the connection must not be served on.
void ServeConnection(SocketHandle connection, StopSignal stop) {
  // Served blocking, a client that reads nothing could hold up a stop for good.
  if (!MakeNonBlocking(connection)) return;
  // Without these the client is still served: replies only wait on delayed ACKs, and a dead
  // peer is noticed at the next failed send.
  DisableNagle(connection);
  EnableKeepAlive(connection, kKeepAlive);
  SocketWatch watch(connection, stop);
  if (!watch.watching()) return;
  LineFramer framer;
  std::string replies;
  char chunk[kReceiveChunkBytes];
  // After a short chunk the client has most likely sent all it had: sleep before the next
  // receive rather than after one that would find nothing.
  bool may_be_drained = true;
  while (Running()) {
    if (may_be_drained && watch.Wait(Readiness::kReadable) != WatchResult::kReady) return;
    const int received = ReceiveSome(connection, chunk, kReceiveChunkBytes);
    may_be_drained = received < kReceiveChunkBytes;
    if (received == kWouldBlock) continue;
    if (received <= 0) return;
    replies.clear();
    const ConnectionVerdict verdict =
        AnswerChunk(framer, std::string_view(chunk, static_cast<std::size_t>(received)), replies);
    if (!SendReplies(connection, watch, replies) || verdict == ConnectionVerdict::kClose) return;
  }
}

void ServeClients(SocketHandle listener, StopSignal stop) {
  SocketWatch watch(listener, stop);
  if (!watch.watching()) return;
  while (Running()) {
    Socket connection;
    switch (AcceptConnection(listener, connection)) {
      case AcceptOutcome::kAccepted:
        try {
          ServeConnection(connection.get(), stop);
        } catch (...) {
          // Out of memory for this client's lines: drop the client, serve the next.
        }
        break;
      case AcceptOutcome::kTryAgain:
        if (watch.Wait(Readiness::kAcceptable) != WatchResult::kReady) return;
        break;
      case AcceptOutcome::kTryAgainLater:
        if (WaitForStop(stop, kAcceptBackOffMilliseconds)) return;
        break;
      case AcceptOutcome::kFailed:
        return;
    }
  }
}

}  // namespace

void ServeLoopback(std::int32_t port) noexcept {
  const StopSignal stop = shared_state.stop_signal;
  const bool sockets_started = StartSockets();
  const Socket listener = OpenTcpSocket();
  shared_state.listen_socket.store(listener.get());
  if (sockets_started && listener.valid() && ClaimAddressExclusively(listener.get()) &&
      BindLoopback(listener.get(), port) && ListenOn(listener.get(), kListenBacklog) &&
      MakeNonBlocking(listener.get())) {
    ServeClients(listener.get(), stop);
  }
  // The thread alone closes its listener, once it is done with it: a handle closed under a
  // thread that still waits on it could meanwhile name another socket of the host's.
  shared_state.listen_socket.store(kNoSocket);
}
