/*
 * A single thread accepts one connection at a time and answers its newlines until receiving ends,
 * so a second client waits in the backlog meanwhile.
 */
#include "bench/floor_server.h"

#include <string>

#include "platform/client_sockets.h"

namespace {

constexpr char kReply[] = "ok pong\n";
constexpr int kReceiveChunkBytes = 512;  // as the library's server
constexpr int kListenBacklog = 2;

}  // namespace

FloorServer::FloorServer(std::int32_t port, FloorVariant variant) : port_(port), variant_(variant) {
  if (!StartSockets()) return;
  listener_ = OpenTcpSocket();
  if (!ClaimAddressExclusively(listener_.get()) || !BindLoopback(listener_.get(), port) ||
      !ListenOn(listener_.get(), kListenBacklog)) {
    // An invalid listener makes listening() false, and the destructor then skips the wake-up and
    // the join.
    listener_.Close();
    return;
  }
  thread_ = ProgramThread([this] { Serve(); });
}

FloorServer::~FloorServer() {
  if (!listening()) return;
  // Set before the connection: otherwise the thread could wake, still read false and block in
  // accept again.
  stopping_ = true;
  OpenLoopbackConnection(port_);
  thread_.Join();
}

void FloorServer::Answer(SocketHandle connection, const char* chunk, int received) const {
  std::string replies;
  // Only newlines count, so a line split across chunks needs no buffer: "ping\npi" earns one
  // reply, and "ng\n" in the next chunk earns the second.
  for (int i = 0; i < received; ++i) {
    if (chunk[i] != '\n') continue;
    if (variant_ == FloorVariant::kCoalescing) {
      replies += kReply;
    } else {
      SendAll(connection, kReply, sizeof kReply - 1);
    }
  }
  if (!replies.empty()) SendAll(connection, replies.data(), static_cast<int>(replies.size()));
}

void FloorServer::Serve() {
  while (!stopping_) {
    Socket connection;
    if (AcceptConnection(listener_.get(), connection) != AcceptOutcome::kAccepted) return;
    if (variant_ != FloorVariant::kNagleLeftOn) DisableNagle(connection.get());
    char chunk[kReceiveChunkBytes];
    int received;
    while ((received = ReceiveSome(connection.get(), chunk, kReceiveChunkBytes)) > 0) {
      Answer(connection.get(), chunk, received);
    }
  }
}
