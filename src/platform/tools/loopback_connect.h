#pragma once

// The connect that differs between Windows and POSIX; OpenLoopbackConnection wraps it.

#include <cstdint>

#include "platform/sockets.h"

// Connects `socket`, already open and blocking, to 127.0.0.1 at the low 16 bits of `port`,
// giving up after `timeout_ms` unless that is negative; the socket is blocking again afterwards.
bool ConnectSocketToLoopback(SocketHandle socket, std::int32_t port, int timeout_ms);
