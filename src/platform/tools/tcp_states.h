#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The TCP states of this machine's IPv4 sockets, for tests that check what a close leaves on a
// port: the system's own table (/proc/net/tcp on Linux, GetTcpTable on Windows, which Wine
// fills from Linux's table), so sockets of every process show, TIME_WAIT ones included.

enum class TcpState {
  kClosed,
  kListen,
  kSynSent,
  kSynReceived,
  kEstablished,
  kFinWait1,
  kFinWait2,
  kCloseWait,
  kClosing,
  kLastAck,
  kTimeWait,
  kOther,  // a state the system has and TCP does not name (Windows' DELETE_TCB)
};

// "TIME_WAIT", "LISTEN", ...: the names netstat prints.
const char* TcpStateName(TcpState state);

struct TcpSocketState {
  TcpState state;
  std::uint16_t local_port;
  std::uint16_t remote_port;
};

// The sockets whose local port is `port`, in the table's order; nothing when the table cannot
// be read.
std::optional<std::vector<TcpSocketState>> TcpSocketsOnLocalPort(std::int32_t port);

// "TIME_WAIT to :54321", one socket per line, for a test's failure message.
std::string DescribeTcpSockets(const std::vector<TcpSocketState>& sockets);
