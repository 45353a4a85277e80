/*
 * Copies the system's IPv4 TCP table into a buffer, enlarged until the table fits, then keeps the
 * rows with the wanted local port and translates their states. An error other than a short buffer
 * gives no answer, while a table without a match gives an empty list.
 */
#include <winsock2.h>
#include <iphlpapi.h>

#include "platform/tcp_states.h"

namespace {

TcpState FromTableState(DWORD state) {
  switch (state) {
    case MIB_TCP_STATE_CLOSED: return TcpState::kClosed;
    case MIB_TCP_STATE_LISTEN: return TcpState::kListen;
    case MIB_TCP_STATE_SYN_SENT: return TcpState::kSynSent;
    case MIB_TCP_STATE_SYN_RCVD: return TcpState::kSynReceived;
    case MIB_TCP_STATE_ESTAB: return TcpState::kEstablished;
    case MIB_TCP_STATE_FIN_WAIT1: return TcpState::kFinWait1;
    case MIB_TCP_STATE_FIN_WAIT2: return TcpState::kFinWait2;
    case MIB_TCP_STATE_CLOSE_WAIT: return TcpState::kCloseWait;
    case MIB_TCP_STATE_CLOSING: return TcpState::kClosing;
    case MIB_TCP_STATE_LAST_ACK: return TcpState::kLastAck;
    case MIB_TCP_STATE_TIME_WAIT: return TcpState::kTimeWait;
    default: return TcpState::kOther;
  }
}

}  // namespace

std::optional<std::vector<TcpSocketState>> TcpSocketsOnLocalPort(std::int32_t port) {
  std::vector<char> buffer(16 * 1024);
  ULONG size = static_cast<ULONG>(buffer.size());
  DWORD result;
  // The table can grow between the call that sizes it and the one that fills it.
  while ((result = GetTcpTable(reinterpret_cast<PMIB_TCPTABLE>(buffer.data()), &size, FALSE)) ==
         ERROR_INSUFFICIENT_BUFFER) {
    // The failed call has put the bytes it needs into size, and the next call reads size as the
    // room it has, so the two must agree.
    buffer.resize(size);
  }
  if (result != NO_ERROR) return std::nullopt;
  // The rows are read in place, so the buffer must stay alive and unresized from here on.
  const auto& table = *reinterpret_cast<const MIB_TCPTABLE*>(buffer.data());
  std::vector<TcpSocketState> sockets;
  for (DWORD i = 0; i < table.dwNumEntries; ++i) {
    const MIB_TCPROW& row = table.table[i];
    // Ports are in network order in the low 16 bits.
    const std::uint16_t local_port = ntohs(static_cast<u_short>(row.dwLocalPort));
    // Compared in host order: port 20000 is 0x4E20, which a little-endian machine sees as 0x204E
    // in the row before ntohs.
    if (local_port != static_cast<std::uint16_t>(port)) continue;
    sockets.push_back({FromTableState(row.dwState), local_port, ntohs(static_cast<u_short>(row.dwRemotePort))});
  }
  return sockets;
}
