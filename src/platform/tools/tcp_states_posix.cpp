/*
 * Reads the kernel's IPv4 socket table line by line, keeps the rows with the wanted local port and
 * translates their state numbers. A line without the expected fields or colons gives up the whole
 * answer, rather than leaving a list that lacks a socket.
 */
#include <fstream>
#include <sstream>

#include "platform/tcp_states.h"

namespace {

// The kernel's numbering (include/net/tcp_states.h), as /proc/net/tcp prints it in hex.
TcpState FromKernelState(unsigned state) {
  switch (state) {
    case 0x01: return TcpState::kEstablished;
    case 0x02: return TcpState::kSynSent;
    case 0x03: return TcpState::kSynReceived;
    case 0x04: return TcpState::kFinWait1;
    case 0x05: return TcpState::kFinWait2;
    case 0x06: return TcpState::kTimeWait;
    case 0x07: return TcpState::kClosed;
    case 0x08: return TcpState::kCloseWait;
    case 0x09: return TcpState::kLastAck;
    case 0x0A: return TcpState::kListen;
    case 0x0B: return TcpState::kClosing;
    default: return TcpState::kOther;
  }
}

}  // namespace

// Lines as "  0: 0100007F:4E20 0100007F:D431 06 ...": addresses and ports in hex, the state after.
std::optional<std::vector<TcpSocketState>> TcpSocketsOnLocalPort(std::int32_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  // The heading is there even with no sockets, so a failure here means an unreadable table and not
  // an empty one.
  if (!table || !std::getline(table, line)) return std::nullopt;  // the heading
  std::vector<TcpSocketState> sockets;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote;
    unsigned state = 0;
    // The slot is read only to step over it; std::hex makes the state 0A read as 10, which is
    // kListen.
    if (!(fields >> slot >> local >> remote >> std::hex >> state)) return std::nullopt;
    const std::size_t local_colon = local.find(':');
    const std::size_t remote_colon = remote.find(':');
    if (local_colon == std::string::npos || remote_colon == std::string::npos) return std::nullopt;
    const auto local_port = static_cast<std::uint16_t>(std::stoul(local.substr(local_colon + 1), nullptr, 16));
    // Both sides are 16 bits wide here: 4E20 in the table is 20000, and a port of 85536 would
    // match it too.
    if (local_port != static_cast<std::uint16_t>(port)) continue;
    const auto remote_port = static_cast<std::uint16_t>(std::stoul(remote.substr(remote_colon + 1), nullptr, 16));
    sockets.push_back({FromKernelState(state), local_port, remote_port});
  }
  return sockets;
}
