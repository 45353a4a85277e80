/*
 * Turns sockets into text, one line for each, with the state's word taken from the switch over the
 * states.
 */
#include "platform/tcp_states.h"

const char* TcpStateName(TcpState state) {
  switch (state) {
    case TcpState::kClosed: return "CLOSED";
    case TcpState::kListen: return "LISTEN";
    case TcpState::kSynSent: return "SYN_SENT";
    case TcpState::kSynReceived: return "SYN_RECV";
    case TcpState::kEstablished: return "ESTABLISHED";
    case TcpState::kFinWait1: return "FIN_WAIT1";
    case TcpState::kFinWait2: return "FIN_WAIT2";
    case TcpState::kCloseWait: return "CLOSE_WAIT";
    case TcpState::kClosing: return "CLOSING";
    case TcpState::kLastAck: return "LAST_ACK";
    case TcpState::kTimeWait: return "TIME_WAIT";
    case TcpState::kOther: return "OTHER";
  }
  // Reached only by a value that is no enumerator; with no default in the switch, a compiler can
  // warn of a state without a case.
  return "OTHER";
}

std::string DescribeTcpSockets(const std::vector<TcpSocketState>& sockets) {
  std::string text;
  for (const TcpSocketState& socket : sockets) {
    text += TcpStateName(socket.state);
    text += " to :" + std::to_string(socket.remote_port) + "\n";
  }
  return text;
}
