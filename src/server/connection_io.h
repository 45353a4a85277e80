#pragma once

// The calls the server's loops make on the system, small enough that a test can stand in for
// sockets with a model stricter than the system it runs on: of readiness, or of completions
// beneath the Windows classes.

#include <memory>

#include "platform/server_wait.h"
#include "platform/sockets.h"

class ConnectionIo {
 public:
  virtual ~ConnectionIo() = default;
  // As ReceiveSome and SendSome: bytes, 0 at the peer's end, kWouldBlock, or -1.
  virtual int Receive(char* buffer, int capacity) = 0;
  virtual int Send(const char* bytes, int length) = 0;
  // As WatchedConnection::Wait; kSignalled is the study's settle signal, kAcceptable a next client
  // at the listener the connection came from.
  virtual WakeEvents Wait(WakeEvents interest, int timeout_ms) = 0;
  // Makes the coming close a reset, so that nothing of the server's lingers on the port.
  virtual void Abort() = 0;
};

class ListenerIo {
 public:
  virtual ~ListenerIo() = default;
  // On kAccepted, `connection` is ready to be served; dropping it closes the connection.
  virtual AcceptOutcome Accept(std::unique_ptr<ConnectionIo>& connection) = 0;
  virtual WakeEvents Wait(WakeEvents interest, int timeout_ms) = 0;
};
