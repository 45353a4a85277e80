#pragma once

#include <cstdint>

#include "server/server_control.h"

// The server thread's body: listens on 127.0.0.1 at the low 16 bits of `port` and serves one
// connection at a time until StopServer (server_control.h) clears `running` and raises the stop
// signal, which wakes it at once whether it waits for a client, for a silent client's next line
// or for room to send; it then closes its sockets, raises `signals.served` and returns; it raises
// it likewise when it could not listen. Every failure is silent; a failure of one connection
// (memory included) closes that connection and the server goes on. `signals` are closed only once
// this has returned. The system's sockets are in use around it (SocketsInUse, platform/sockets.h).
void ServeLoopback(std::int32_t port, ServerSignals signals) noexcept;
