#pragma once

#include "platform/server_wait.h"
#include "platform/sockets.h"
#include "server/connection_io.h"

// The server's loops over real sockets: a listener that hands out connections set up for
// serving (non-blocking, no Nagle, keepalive, watched with the stop and settle signals).
class SocketListener : public ListenerIo {
 public:
  SocketListener(Socket listener, WakeSignal stop, WakeSignal settle);
  AcceptOutcome Accept(std::unique_ptr<ConnectionIo>& connection) override;
  WakeEvents Wait(WakeEvents interest, int timeout_ms) override { return watch_.Wait(interest, timeout_ms); }

 private:
  WakeSignal stop_;
  WakeSignal settle_;
  WatchedListener watch_;
};
