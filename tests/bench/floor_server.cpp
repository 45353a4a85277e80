#include "bench/floor_server.h"

namespace {

constexpr char kReply[] = "ok pong\n";
constexpr int kReceiveChunkBytes = 512;  // as the library's server
constexpr int kListenBacklog = 2;
constexpr int kWaitMilliseconds = 50;    // as the library's stop poll

}  // namespace

FloorServer::FloorServer(std::int32_t port, FloorVariant variant) : port_(port), variant_(variant) {
  StartSockets();
  listener_ = OpenTcpSocket();
  ClaimAddressExclusively(listener_);
  if (!BindLoopback(listener_, port) || !ListenOn(listener_, kListenBacklog)) {
    CloseSocket(listener_);
    listener_ = kInvalidSocket;
    return;
  }
  thread_ = std::thread(&FloorServer::Serve, this);
}

FloorServer::~FloorServer() {
  if (!listening()) return;
  stopping_ = true;
  CloseSocket(ConnectLoopback(port_));
  thread_.join();
  CloseSocket(listener_);
}

bool FloorServer::AwaitReadable(SocketHandle connection) const {
  if (variant_ != FloorVariant::kWaitsFirst) return true;
  WaitResult result;
  while ((result = WaitReadable(connection, kWaitMilliseconds)) == WaitResult::kTimedOut) {
  }
  return result == WaitResult::kReady;
}

void FloorServer::Serve() {
  while (!stopping_) {
    const SocketHandle connection = AcceptConnection(listener_);
    if (connection == kInvalidSocket) return;
    if (variant_ != FloorVariant::kNagleLeftOn) DisableNagle(connection);
    char chunk[kReceiveChunkBytes];
    int received;
    while (AwaitReadable(connection) && (received = ReceiveSome(connection, chunk, kReceiveChunkBytes)) > 0) {
      for (int i = 0; i < received; ++i) {
        if (chunk[i] == '\n') SendSome(connection, kReply, sizeof kReply - 1);
      }
    }
    CloseSocket(connection);
  }
}
